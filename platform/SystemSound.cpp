/*
 * Finds a notification sound file by walking the XDG data folders. XdgDataDirs builds the search
 * list from the environment and falls back to fixed folders when a variable is unset or empty.
 * SystemNotificationSound tries each sound name in every folder before it moves on to the next
 * name.
 */
#include "platform/SystemSound.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace Qt::Literals::StringLiterals;

QStringList XdgDataDirs() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList dirs;
    QString home = env.value(u"XDG_DATA_HOME"_s);
    if (home.isEmpty()) home = QDir::homePath() + u"/.local/share"_s;
    dirs << home;
    QString system = env.value(u"XDG_DATA_DIRS"_s);
    if (system.isEmpty()) system = u"/usr/local/share:/usr/share"_s;
    for (const QString& d : system.split(u':', Qt::SkipEmptyParts))
        dirs << d;
    return dirs;
}

QString SystemNotificationSound(const QStringList& dataDirs) {
    static const char16_t* const kNames[] = {u"message", u"dialog-information", u"bell"};
    static const char16_t* const kExtensions[] = {u"oga", u"ogg", u"wav"};
    // The name loop is outermost, so a "message" sound in a system folder wins over a "bell" in
    // the user's folder.
    for (const char16_t* name : kNames) {
        for (const QString& dir : dataDirs) {
            for (const char16_t* ext : kExtensions) {
                const QString file = dir + u"/sounds/freedesktop/stereo/"_s +
                                     QString::fromUtf16(name) + u'.' + QString::fromUtf16(ext);
                if (QFileInfo(file).isFile()) return file;
            }
        }
    }
    return QString();
}
