// The INI reader on any bytes, and the promise of a save: the written value
// reads back as written (but for line breaks and NULs, each a blank) and every
// other key keeps its value.
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "platform/ProfileIniFile.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kSections[] = {u"A"_s, u"b"_s, u"YP"_s};
const QString kKeys[] = {u"k0"_s, u"K1"_s, u"Title0"_s};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"f.ini"_s);
    if (size < 2) return 0;
    // The first byte picks what to write, the second how long the value is.
    const QString& section = kSections[data[0] % 3];
    const QString& key = kKeys[(data[0] / 3) % 3];
    const size_t valueLength = std::min<size_t>(data[1], size - 2);
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data) + 2,
                                            static_cast<qsizetype>(valueLength));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(reinterpret_cast<const char*>(data) + 2 + valueLength,
                static_cast<qint64>(size - 2 - valueLength));
    }
    TProfileIniFile before(path);
    TProfileIniFile ini(path);
    ini.WriteString(section, key, value);
    if (!ini.Commit()) abort();
    const TProfileIniFile after(path);

    // A line break (CR LF, CR or LF) and a NUL each become one blank.
    QString expected = value;
    expected.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
    expected.replace(QChar(u'\0'), u' ');
    if (after.ReadString(section, key, {}) != expected) abort();
    for (const QString& s : kSections)
        for (const QString& k : kKeys) {
            if (s == section && k == key) continue;
            if (after.ReadString(s, k, u"\x01"_s) != before.ReadString(s, k, u"\x01"_s)) abort();
        }
    return 0;
}
