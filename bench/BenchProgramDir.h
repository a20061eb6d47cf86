// A program folder for the browser's benchmarks: the real icons and
// templates, no settings file.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace bench {

class ProgramDir {
public:
    ProgramDir() {
        for (const QString& sub : {QStringLiteral("icons"), QStringLiteral("templates")}) {
            QDir().mkpath(dir_.filePath(sub));
            const QDir from(QStringLiteral(ZELK_SOURCE_DIR "/") + sub);
            for (const QString& f : from.entryList(QDir::Files))
                QFile::copy(from.filePath(f), dir_.filePath(sub + u'/' + f));
        }
    }
    QString Program() const { return dir_.filePath(QStringLiteral("zelk2")); }

private:
    QTemporaryDir dir_;
};

}  // namespace bench
