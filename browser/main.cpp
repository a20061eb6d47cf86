// zelk2: the channel-directory browser.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>

#include <cstdio>
#include <ctime>

#include "browser/SingleInstance.h"
#include "browser/uzelkFind.h"
#include "browser/uzelkMain.h"
#include "browser/uzelkYpLikeView.h"
#include "core/uzelkCommonService.h"
#include "platform/TerminationSignals.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The session's end asks the application to quit: that is a close with
// nobody there, through the close sequence, which quits once it is done.
class QuitAsClose : public QObject {
public:
    explicit QuitAsClose(TzelkMain& main) : main_(main) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != qApp || event->type() != QEvent::Quit || main_.Closed()) return false;
        main_.CloseUnattended();
        return true;
    }

private:
    TzelkMain& main_;
};

}  // namespace

int main(int argc, char** argv) {
    // Without a display there is nothing to show; say so instead of aborting.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "zelk2: no display (DISPLAY is not set)\n");
        return 1;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The web view needs both before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterYpLikeSchemes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"zelk"_s);
    QApplication::setQuitOnLastWindowClosed(false);

    TzelkSingleInstance instance(QCoreApplication::applicationDirPath());
    // A running one that is closing is waited for: its close ends within
    // the watchdog, and a loaded machine may add to that.
    constexpr int kClosingGraceMs = 5000;
    if (!instance.Acquire(TzelkMainOptions{}.FinishIntervalMs + kClosingGraceMs)) return 0;

    // A shutdown, kill, Ctrl+C or a closed terminal closes the way the
    // window's own close does (watchdog, saved settings), with nobody there
    // to answer a box.
    QPointer<TzelkMain> window;
    bool closeAsked = false;
    TerminationSignals closeOnSignal([&](int) {
        if (window) {
            // Queued: the close begins in a later turn of the event loop,
            // after the events already posted, not inside the notifier that
            // read the signal.
            QMetaObject::invokeMethod(window, &TzelkMain::CloseUnattended, Qt::QueuedConnection);
            return;
        }
        // Still being made, an error box of the start-up on screen: that
        // box goes, the window once it is there.
        closeAsked = true;
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });

    TzelkMain main;
    window = &main;
    if (!main.StartupError().isEmpty()) {
        QMessageBox::critical(nullptr, u"zelk"_s, main.StartupError());
        closeOnSignal.EndWith(1);
        return 1;
    }
    // Lives as long as the program; the window frees it.
    zelkFind = new TzelkFind(main.Common(), &main.Setting(),
                             main.Common().GetProgramDir() + u"find.txt"_s, &main);
    instance.OnActivate = [&main] { main.BringToFront(); };
    // Closing, it takes no more starts; one that came meanwhile runs once
    // the close has written the settings it is to read.
    instance.Closing = [&main] { return main.Common().Closing; };
    main.OnCloseWritten = [&instance] { instance.Release(); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &main,
                     [&main](QSessionManager&) { main.CommitData(); });
    QuitAsClose quitAsClose(main);
    app.installEventFilter(&quitAsClose);
    main.show();
    if (closeAsked)
        QMetaObject::invokeMethod(&main, &TzelkMain::CloseUnattended, Qt::QueuedConnection);
    int status = app.exec();
    if (status == 0) status = main.ExitStatus();
    // The close has written what it writes; a signal now (a second Ctrl+C)
    // must not turn its status into a death by signal.
    closeOnSignal.EndWith(status);
    return status;
}
