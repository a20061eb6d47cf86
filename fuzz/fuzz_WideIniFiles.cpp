// The player's INI reader on any bytes, and a save that must read back the same.
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "util/WideIniFiles.h"

using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"f.ini"_s);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QStringList before;
    {
        TWideMemIniFile ini(path);
        ini.GetStrings(before);
        ini.WriteString(u"Fuzz"_s, u"Key"_s, u"value"_s);
        if (!ini.UpdateFile()) return 0;
    }
    TWideMemIniFile again(path);
    if (again.ReadString(u"Fuzz"_s, u"Key"_s, QString()) != u"value"_s) std::abort();
    return 0;
}
