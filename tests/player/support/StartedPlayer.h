// A player window over a program folder, shown and past its start-up step.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "player/ufrmMain.h"
#include "tests/support/EventLoop.h"

// `beforeShow` sets what the window must have before it is shown.
inline std::unique_ptr<TtovanMain> StartedPlayer(
    const TtovanOptions& o, const std::function<void(TtovanMain&)>& beforeShow = {}) {
    auto w = std::make_unique<TtovanMain>(o);
    if (beforeShow) beforeShow(*w);
    w->show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return w->FInitTimer == nullptr; }));
    return w;
}

// With no sound: the engine's "null" output.
inline std::unique_ptr<TtovanMain> StartedPlayer(
    const QString& programDir, const QStringList& args = {},
    const std::function<void(TtovanMain&)>& beforeShow = {}) {
    TtovanOptions o;
    o.Arguments = args;
    o.ProgramDir = programDir;
    o.AudioOutput = QStringLiteral("null");
    return StartedPlayer(o, beforeShow);
}
