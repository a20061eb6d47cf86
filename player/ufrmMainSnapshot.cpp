/*
 * Saves the player's current video frame as an image file in a snapshot folder under the program
 * directory, and opens that folder on request. The file name comes from a timestamp and its type
 * from FSnapShotType. TakeSnapShot reports a failure to create the folder or save the file by
 * throwing, and ActionSnapShotExecute turns that into a message box.
 */
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

#include "platform/UrlOpener.h"
#include "player/uApplication.h"
#include "player/ufrmMain.h"
#include "util/uLibForms.h"

using namespace Qt::Literals::StringLiterals;

QString TtovanMain::GetSnapShotFolder() const {
    // The trailing slash lets GetSnapShotFileName append the file name directly.
    return QDir(options_.ProgramDir).filePath(u"snapshot"_s) + u'/';
}

QString TtovanMain::GetSnapShotFileName() const {
    // The time runs to milliseconds, so snapshots taken within the same second get different
    // names.
    return GetSnapShotFolder() + SnapShotClock().toString(u"yyMMdd HHmmss.zzz"_s) + u'.' +
           FSnapShotType.toLower();
}

void TtovanMain::TakeSnapShot() {
    QWidget* video = wmp->GetVideoWindow();
    if (!video) return;
    // The player's own frame: what the video shows, without windows lying above it.
    const QImage frame = wmp->GrabVideoFrame();
    if (frame.isNull()) return;
    const QString folder = GetSnapShotFolder();
    // QDir::mkdir creates only the last level, so this depends on ProgramDir already existing.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        throw std::runtime_error(
            QString(u"フォルダを作成できません: "_s + QDir::toNativeSeparators(folder))
                .toStdString());
    const QString name = GetSnapShotFileName();
    if (const auto error = SaveBitmapToFile(frame, FSnapShotType, name))
        throw std::runtime_error(QString(name + u": "_s + *error).toStdString());
}

void TtovanMain::ActionSnapShotExecute() {
    try {
        TakeSnapShot();
    } catch (const std::exception& e) {
        ShowExceptionMessage(this, FAppTitle, QString::fromStdString(e.what()));
    }
}

void TtovanMain::ActionSnapShotOpenExecute() {
    const QString folder = GetSnapShotFolder();
    if (!QFileInfo(folder).isDir()) return;
    const QString url = QUrl::fromLocalFile(folder).toString();
    DesktopUrlOpener desktop;
    // An Opener, when set, is used in place of the desktop opener.
    if (const auto error = (Opener ? *Opener : desktop).OpenUrl(url))
        ShowNotice(u"開けません ("_s + *error + u')');
}
