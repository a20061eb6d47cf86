// The browser's INI files (its settings file, dfm.ini, KeyConfig.ini), read
// and written with the rules of the Windows profile functions, so files
// brought from Windows read the same; every save is one atomic transaction.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The profile functions' integer: decimal with an optional sign, or
// hexadecimal after "0x", "0X" or "$" (32 bits, wrapping to negative, so
// "$FF000005" is -16777211); blanks around it are ignored; anything else,
// or a value outside 32 bits, gives def.
int ProfileStrToIntDef(QStringView text, int def);

class TProfileIniFile {
public:
    // Reads the file at once; a missing file reads as empty.
    explicit TProfileIniFile(QString fileName);
    ~TProfileIniFile();
    TProfileIniFile(const TProfileIniFile&) = delete;
    TProfileIniFile& operator=(const TProfileIniFile&) = delete;

    const QString& FileName() const { return fileName_; }

    // Reads the file again; writes not yet committed are applied over it.
    void Reload();
    // The file exists but could not be read (it then reads as empty, and
    // Commit refuses to replace it).
    bool ReadFailed() const { return readFailed_; }

    // Section and key names are compared without ASCII case; of duplicate
    // sections or keys the first counts. An existing key with an empty value
    // reads as empty, not as def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any integer other than 0 is true; a value that is no integer gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // Whether a section header of that name is in the file (it may hold no key).
    bool SectionExists(const QString& section) const;
    // The section's keys in file order, each once, spelt as in the file.
    QStringList SectionKeys(const QString& section) const;
    bool KeyExists(const QString& section, const QString& key) const;

    // Writes are collected (and seen at once by the reads of this object)
    // until Commit. A value that would not read back unchanged is quoted; a
    // line break (CR LF, CR or LF) or a NUL inside a value becomes a blank.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    bool HasPendingWrites() const { return !pending_.empty(); }

    // Reads the file again, applies the collected writes in order and
    // replaces the file atomically as UTF-8, so sections, keys and comments
    // of other writers survive. On failure the file is left as it was, the
    // writes stay pending, and error (when given) receives why, in the
    // system's words (the caller tells the user).
    [[nodiscard]] bool Commit(QString* error = nullptr);

private:
    struct Document;
    struct Op;

    QString fileName_;
    std::unique_ptr<Document> doc_;
    std::vector<Op> pending_;
    bool readFailed_ = false;

    void apply(const Op& op);
};
