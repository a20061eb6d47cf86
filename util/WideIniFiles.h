// The player's INI files: read whole into memory, looked up through hashes,
// written back on request as UTF-8 with a byte-order mark; and the process's
// registry of files opened for reading, so that every reader shares one copy.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DateTime.h"

class QIODevice;

struct THashItemW {
    std::unique_ptr<THashItemW> Next;
    QString Key;
    int Value = 0;
};

// Chained hash of strings to integers; a new item goes to the head of its
// chain, so of two equal keys the one added last is found.
class TWideStringHash {
public:
    explicit TWideStringHash(int Size);
    virtual ~TWideStringHash();
    TWideStringHash(const TWideStringHash&) = delete;
    TWideStringHash& operator=(const TWideStringHash&) = delete;

    void Add(const QString& Key, int Value);
    void Clear();
    // The link that points at the first item whose Key equals Key exactly, or
    // at the end of the chain.
    std::unique_ptr<THashItemW>* Find(const QString& Key);
    // -1 when absent.
    int ValueOf(const QString& Key);

    virtual std::uint32_t HashOf(const QString& Key) const;

    std::vector<std::unique_ptr<THashItemW>> Buckets;
};

// A list of lines with a key index: whole lines (IndexOf) and the part before
// the first "=" (IndexOfName), matched in upper case unless CaseSensitive. The
// hashes are rebuilt at the first look-up after a change. A line may own a
// nested list (the sections of an INI file own their lines that way).
class TTntHashedStringList {
public:
    TTntHashedStringList() = default;
    virtual ~TTntHashedStringList();
    TTntHashedStringList(const TTntHashedStringList&) = delete;
    TTntHashedStringList& operator=(const TTntHashedStringList&) = delete;

    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& Get(int Index) const;
    void Put(int Index, const QString& S);
    TTntHashedStringList* GetObject(int Index) const;
    int Add(const QString& S);
    int AddObject(const QString& S, std::unique_ptr<TTntHashedStringList> Object);
    void Delete(int Index);
    void Clear();
    QStringList Strings() const;
    // The part before the first "=", empty for a line without one.
    QString Names(int Index) const;

    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);

    // Of equal keys, the one with the higher index is found; -1 when absent.
    virtual int IndexOf(const QString& S) const;
    virtual int IndexOfName(const QString& Name) const;

protected:
    virtual void Changed();
    void UpdateValueHash() const;
    void UpdateNameHash() const;

    mutable std::unique_ptr<TWideStringHash> ValueHash;
    mutable std::unique_ptr<TWideStringHash> NameHash;
    mutable bool ValueHashValid = false;
    mutable bool NameHashValid = false;

private:
    struct Line {
        QString Text;
        std::unique_ptr<TTntHashedStringList> Object;
    };
    void checkIndex(int Index) const;
    QString hashKey(const QString& s) const;

    std::vector<Line> lines_;
    bool caseSensitive_ = false;
};

// The typed reads and writes, in terms of ReadString and WriteString.
class TWideCustomIniFile {
public:
    explicit TWideCustomIniFile(const QString& FileName) : FileName(FileName) {}
    virtual ~TWideCustomIniFile() = default;
    TWideCustomIniFile(const TWideCustomIniFile&) = delete;
    TWideCustomIniFile& operator=(const TWideCustomIniFile&) = delete;

    const QString FileName;

    virtual QString ReadString(const QString& Section, const QString& Ident,
                               const QString& Default) const = 0;
    virtual void WriteString(const QString& Section, const QString& Ident,
                             const QString& Value) = 0;
    // Decimal with optional sign, or hexadecimal after "$" or "0x" taken as
    // 32 bits ("$FFFFFFFF" is -1); anything else, overflow included, is Default.
    virtual int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    virtual void WriteInteger(const QString& Section, const QString& Ident, int Value);
    virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    virtual void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Decodes the value's hex digit pairs into Stream at its position; the
    // number of bytes written.
    virtual int ReadBinaryStream(const QString& Section, const QString& Name,
                                 QIODevice& Stream) const;
    // Dates and times in the system locale's short date (with four-digit
    // years) and long time (without a zone) formats.
    virtual TDateTime ReadDate(const QString& Section, const QString& Name,
                               TDateTime Default) const;
    virtual TDateTime ReadDateTime(const QString& Section, const QString& Name,
                                   TDateTime Default) const;
    virtual double ReadFloat(const QString& Section, const QString& Name, double Default) const;
    virtual TDateTime ReadTime(const QString& Section, const QString& Name,
                               TDateTime Default) const;
    // The bytes from Stream's position to its end, two hex digits each.
    virtual void WriteBinaryStream(const QString& Section, const QString& Name, QIODevice& Stream);
    virtual void WriteDate(const QString& Section, const QString& Name, TDateTime Value);
    virtual void WriteDateTime(const QString& Section, const QString& Name, TDateTime Value);
    virtual void WriteFloat(const QString& Section, const QString& Name, double Value);
    virtual void WriteTime(const QString& Section, const QString& Name, TDateTime Value);
    virtual void ReadSection(const QString& Section, QStringList& Strings) const = 0;
    virtual void ReadSections(QStringList& Strings) const = 0;
    virtual void ReadSectionValues(const QString& Section, QStringList& Strings) const = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    // Writes the whole file; false (with the reason in errorText) when it
    // could not, and the file on disk is then as it was.
    virtual bool UpdateFile(QString* errorText = nullptr) = 0;
};

class TWideMemIniFile : public TWideCustomIniFile {
public:
    // Reads the file. A missing file (or an empty name, or a folder) gives an
    // empty object; one that exists but cannot be read gives an empty object
    // with LoadError() set, which UpdateFile then refuses to overwrite.
    explicit TWideMemIniFile(const QString& FileName);
    // Never writes the file.
    ~TWideMemIniFile() override;

    // Section names in file order; each line owns that section's lines.
    TTntHashedStringList Sections;

    const QString& LoadError() const { return loadError_; }

    QString ReadString(const QString& Section, const QString& Ident,
                       const QString& Default) const override;
    // CR, LF and NUL become spaces (a CR LF pair one space), so that no text
    // can start a line of its own in the file.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, QStringList& Strings) const override;
    void ReadSections(QStringList& Strings) const override;
    void ReadSectionValues(const QString& Section, QStringList& Strings) const override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    bool UpdateFile(QString* errorText = nullptr) override;

    // "[name]", the section's lines, an empty line, for each section.
    void GetStrings(QStringList& List) const;
    // Replaces the content by the parse of List.
    void SetStrings(const QStringList& List);
    void Clear();

protected:
    TTntHashedStringList* AddSection(const QString& Section);
    bool GetCaseSensitive() const { return Sections.CaseSensitive(); }
    void LoadValues();

private:
    QString loadError_;
};

// The registry of open INI files, one object per file, in the order of first
// use; names are compared as cleaned absolute paths, exactly.
class TWideMemIniFileSF {
public:
    TWideMemIniFileSF() = default;
    virtual ~TWideMemIniFileSF();
    TWideMemIniFileSF(const TWideMemIniFileSF&) = delete;
    TWideMemIniFileSF& operator=(const TWideMemIniFileSF&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TWideMemIniFile* GetItem(int Index) const;

    // The open object, else a new one that reads the file; never null. The
    // registry owns it.
    virtual TWideMemIniFile* GetFile(const QString& FileName);
    TWideMemIniFile* FindFile(const QString& FileName) const;
    // True when nothing is open under that name.
    virtual bool UpdateFileByName(const QString& FileName, QString* errorText = nullptr);
    // Any failure, an invalid index included, is ignored.
    virtual void UpdateFileByIndex(int Index);
    // Stops at the first failure.
    virtual bool UpdateAll(QString* errorText = nullptr);
    // Writes first when Update is set; a failed write leaves the object open
    // with its changes and returns false. Otherwise the object is freed.
    bool CloseFile(const QString& FileName, bool Update, QString* errorText = nullptr);

private:
    int indexOf(const QString& FileName) const;
    static QString registryKey(const QString& FileName);

    struct Entry {
        QString Key;
        std::unique_ptr<TWideMemIniFile> File;
    };
    std::vector<Entry> items_;
};

// The process's registry; created at the first call, freed at exit without
// writing any file.
TWideMemIniFileSF& WideMemIniFiles();
