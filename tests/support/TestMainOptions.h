// The main window's options for a test over a program folder: fakes for what
// it starts and opens, no notification devices, errors kept from the screen.
#pragma once

#include <QString>

#include "browser/uzelkMain.h"
#include "core/uzelkNotifyMgr.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/TempDir.h"

inline TzelkMainOptions TestMainOptions(const TestTempDir& dir, FakeProcessLauncher& launcher,
                                        FakeUrlOpener& opener) {
    TzelkMainOptions o;
    o.ProgramFile = dir.file(QStringLiteral("zelk2"));
    o.Launcher = &launcher;
    o.Opener = &opener;
    o.NotifyDevices = [](TzelkMain&) { return TzelkNotifyDevices{}; };
    o.ShowError = [](const QString&) {};
    return o;
}
