// The main window on a real X server as the tests of this folder use it:
// made, shown at one place and size, active; clicks given as a user gives
// them (xdotool).
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <memory>

#include "browser/uzelkMain.h"
#include "tests/support/EventLoop.h"

inline void ShowMain(std::unique_ptr<TzelkMain>& main, TzelkMainOptions options) {
    using namespace Qt::Literals::StringLiterals;
    options.ShowError = [](const QString&) {};
    main = std::make_unique<TzelkMain>(std::move(options));
    ASSERT_EQ(main->StartupError(), QString());
    main->TimerInitialize.stop();
    main->resize(800, 400);
    main->move(60, 60);
    main->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return main->isActiveWindow(); }));
}

inline void ClickOn(QWidget* widget) {
    using namespace Qt::Literals::StringLiterals;
    const QPoint p = widget->mapToGlobal(widget->rect().center());
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, {u"mousemove"_s, QString::number(p.x()),
                                               QString::number(p.y()), u"click"_s, u"1"_s}),
              0);
}
