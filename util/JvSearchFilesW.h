// A file and folder search over the Linux file system with folder and file
// criteria (attributes, size, change time, wildcard masks); the player lists
// the files of a dropped folder with it.
//
// Attributes carry their Windows meaning where Linux has one: a name that
// starts with "." is hidden and system, an entry the user may not write is
// read-only, a symbolic link is a reparse point. A link to a folder is
// reported as a folder but never entered, so no link can make a search loop.
#pragma once

#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "platform/DateTime.h"

enum TJvFileAttributeW : std::uint32_t {
    faReadOnlyW = 0x1,
    faHiddenW = 0x2,
    faSystemW = 0x4,
    faDirectoryW = 0x10,
    faArchiveW = 0x20,
    faNormalW = 0x80,
    faTemporaryW = 0x100,
    faSparseFileW = 0x200,
    faReparsePointW = 0x400,
    faCompressedW = 0x800,
    faOffLineW = 0x1000,
    faNotContentIndexedW = 0x2000,
    faEncryptedW = 0x4000,
};

// One entry of a folder as the search sees it.
struct TJvFindDataW {
    QString FileName;  // bare name
    std::uint32_t Attributes = 0;
    qint64 Size = 0;
    QDateTime LastWriteTime;  // UTC
    bool IsDirectory() const { return Attributes & faDirectoryW; }
};

enum TJvAttrFlagKindW { tsMustBeSet, tsDontCare, tsMustBeUnSet };

// Twelve tri-state attribute tests, held as two masks.
class TJvSearchAttributesW {
public:
    std::uint32_t IncludeAttr = 0;  // must be set
    std::uint32_t ExcludeAttr = 0;  // must be unset

    TJvAttrFlagKindW Get(TJvFileAttributeW bit) const;
    void Set(TJvFileAttributeW bit, TJvAttrFlagKindW kind);

#define ZELK_SEARCH_ATTR(Name, Bit)         \
    TJvAttrFlagKindW Name() const {         \
        return Get(Bit);                    \
    }                                       \
    void Set##Name(TJvAttrFlagKindW kind) { \
        Set(Bit, kind);                     \
    }
    ZELK_SEARCH_ATTR(ReadOnly, faReadOnlyW)
    ZELK_SEARCH_ATTR(Hidden, faHiddenW)
    ZELK_SEARCH_ATTR(System, faSystemW)
    ZELK_SEARCH_ATTR(Archive, faArchiveW)
    ZELK_SEARCH_ATTR(Normal, faNormalW)
    ZELK_SEARCH_ATTR(Temporary, faTemporaryW)
    ZELK_SEARCH_ATTR(SparseFile, faSparseFileW)
    ZELK_SEARCH_ATTR(ReparsePoint, faReparsePointW)
    ZELK_SEARCH_ATTR(Compressed, faCompressedW)
    ZELK_SEARCH_ATTR(OffLine, faOffLineW)
    ZELK_SEARCH_ATTR(NotContentIndexed, faNotContentIndexedW)
    ZELK_SEARCH_ATTR(Encrypted, faEncryptedW)
#undef ZELK_SEARCH_ATTR
};

enum TJvSearchTypeW : unsigned {
    stAttribute = 0x1,
    stFileMask = 0x2,
    stFileMaskCaseSensitive = 0x4,
    stLastChangeAfter = 0x8,
    stLastChangeBefore = 0x10,
    stMaxSize = 0x20,
    stMinSize = 0x40,
};
Q_DECLARE_FLAGS(TJvSearchTypesW, TJvSearchTypeW)
Q_DECLARE_OPERATORS_FOR_FLAGS(TJvSearchTypesW)

// The criteria for folders or for files; no search type selected passes all.
class TJvSearchParamsW {
public:
    TJvSearchParamsW();

    TJvSearchAttributesW Attributes;
    qint64 MinSize = 0;
    qint64 MaxSize = 0;

    TJvSearchTypesW SearchTypes() const { return searchTypes_; }
    void SetSearchTypes(TJvSearchTypesW value);
    const QStringList& FileMasks() const { return fileMasks_; }
    void SetFileMasks(const QStringList& value);
    // Kept as UTC with the two-second steps of the DOS date form; a time
    // outside 1980..2107 throws std::system_error.
    TDateTime LastChangeAfter() const;
    void SetLastChangeAfter(TDateTime value);
    TDateTime LastChangeBefore() const;
    void SetLastChangeBefore(TDateTime value);

    // Every selected test must pass; an empty mask in the list throws
    // std::invalid_argument (from StrMatchesW).
    bool Check(const TJvFindDataW& Entry) const;

private:
    void rebuildMasks();

    TJvSearchTypesW searchTypes_;
    QStringList fileMasks_;
    QStringList workMasks_;  // upper-cased unless case-sensitive
    QDateTime lastChangeAfter_;
    QDateTime lastChangeBefore_;
};

enum TJvDirOptionW {
    doExcludeSubDirs,
    doIncludeSubDirs,
    doExcludeInvalidDirs,
    doExcludeCompleteInvalidDirs,
};

enum TJvSearchOptionW : unsigned {
    soAllowDuplicates = 0x1,
    soCheckRootDirValid = 0x2,
    soExcludeFilesInRootDir = 0x4,
    soOwnerData = 0x8,
    soSearchDirs = 0x10,
    soSearchFiles = 0x20,
    soSorted = 0x40,
    soStripDirs = 0x80,
    soIncludeSystemHiddenDirs = 0x100,
    soIncludeSystemHiddenFiles = 0x200,
};
Q_DECLARE_FLAGS(TJvSearchOptionsW, TJvSearchOptionW)
Q_DECLARE_OPERATORS_FOR_FLAGS(TJvSearchOptionsW)

enum TJvErrorResponseW { erAbort, erIgnore, erRaise };

class TJvSearchFilesW;
using TJvFileSearchEventW = std::function<void(TJvSearchFilesW* Sender, const QString& Name)>;
using TJvNotifyEventW = std::function<void(TJvSearchFilesW* Sender)>;
using TJvSearchFilesErrorW = std::function<void(TJvSearchFilesW* Sender, bool& Handled)>;
using TJvCheckEventW = std::function<void(TJvSearchFilesW* Sender, bool& Result)>;

class TJvSearchFilesW {
public:
    TJvDirOptionW DirOption = doIncludeSubDirs;
    int RecurseDepth = 0;  // 0: unlimited
    QString RootDirectory;
    TJvSearchOptionsW Options = soSearchFiles;
    TJvErrorResponseW ErrorResponse = erAbort;
    TJvSearchParamsW DirParams;
    TJvSearchParamsW FileParams;

    TJvFileSearchEventW OnBeginScanDir;  // the folder, with a trailing "/"
    TJvFileSearchEventW OnFindFile;      // the name as stored
    TJvFileSearchEventW OnFindDirectory;
    TJvNotifyEventW OnAbort;  // raised by no operation
    TJvNotifyEventW OnProgress;
    TJvSearchFilesErrorW OnError;
    // Replaces the criteria test when set; FindData() is the entry.
    TJvCheckEventW OnCheck;

    // False at once while a search runs. With erRaise, a folder that cannot
    // be listed throws std::system_error.
    bool Search();
    // Makes a running search stop before its next entry.
    void Abort() { aborting_ = true; }

    const QStringList& Files() const { return files_; }
    const QStringList& Directories() const { return directories_; }
    int TotalFiles() const { return totalFiles_; }
    int TotalDirectories() const { return totalDirectories_; }
    qint64 TotalFileSize() const { return totalFileSize_; }
    bool Searching() const { return searching_; }
    // The entry being tested or reported.
    const TJvFindDataW& FindData() const { return findData_; }

private:
    bool searchDir(const QString& folder, bool report, int level);
    bool rootIsValid();
    bool passes(const TJvSearchParamsW& params);
    void store(QStringList& list, const QString& name);

    QStringList files_;
    QStringList directories_;
    int totalFiles_ = 0;
    int totalDirectories_ = 0;
    qint64 totalFileSize_ = 0;
    bool searching_ = false;
    bool aborting_ = false;
    TJvFindDataW findData_;
};
