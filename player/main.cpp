// tovan: plays the stream or file of its first argument under the name of its
// second; without arguments it starts idle.
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSessionManager>

#include <clocale>

#include "platform/HeapRetention.h"
#include "platform/TerminationSignals.h"
#include "player/uApplication.h"
#include "player/ufrmMain.h"

int main(int argc, char** argv) {
    // A large list read now and then gives its memory back once read.
    MapLargeBlocksApart();
    // The arguments are ours alone: Qt sees only the program's name, so a
    // name such as "-reverse" reaches the window unchanged.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    TtovanApplication app(qtArgc, qtArgv);
    // The media engine reads numbers in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("tovan"));

    // A shutdown, kill, Ctrl+C or a closed terminal closes the way the
    // window's own close does.
    QPointer<TtovanMain> player;
    TerminationSignals closeOnSignal([&player](int) {
        if (player) player->close();
    });

    TtovanOptions options;
    options.Arguments = arguments;
    options.ProgramDir = QCoreApplication::applicationDirPath();
    options.ProgramName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    options.RenderPath = TWindowsMediaPlayerEx::HardwareOpenGLAvailable()
                             ? TVideoRenderPath::OpenGL
                             : TVideoRenderPath::Software;
    TtovanMain window(options);
    player = &window;
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.CommitData(); });
    window.show();
    const int status = app.exec();
    // Closed and saved: a signal while the program takes itself apart ends
    // it with that status, not with the signal.
    closeOnSignal.EndWith(status);
    return status;
}
