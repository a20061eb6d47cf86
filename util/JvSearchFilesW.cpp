/*
 * Walks a folder tree with POSIX directory calls, turns each entry into a TJvFindDataW with
 * Windows-style attributes, and filters folders and files through the DirParams and FileParams
 * criteria or an OnCheck callback. Search resets the results and decides whether the root's own
 * files are reported; searchDir then lists one folder completely, reporting files and folders and
 * collecting subfolders, before descending into those subfolders depth first, down to
 * RecurseDepth. findData_ holds the entry under test so that OnCheck can read it through FindData.
 * Abort, and a folder error under erAbort, end the walk by returning false up through the
 * recursion.
 */
#include "util/JvSearchFilesW.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "util/JclStringsW.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Through the DOS date form: local time, years 1980..2107, even seconds.
QDateTime ToDosFileTime(TDateTime value) {
    const QDateTime local = QDateTimeFromDateTime(value);
    const int year = local.date().year();
    if (!local.isValid() || year < 1980 || year > 2107)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "date outside the DOS date range");
    const QTime t = local.time();
    // Clearing the lowest bit rounds an odd second down, so 10:15:37 local becomes 10:15:36 before
    // the conversion to UTC; milliseconds are dropped.
    return QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1)).toUTC();
}

TDateTime DefaultChangeTime() {
    // Midnight on 1 January 1980, the first DOS date, is the default for both change-time bounds.
    return DateTimeFromQDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
}

// The entry named path relative to dirFd, links followed for what they point
// at; nullopt when it has vanished.
std::optional<TJvFindDataW> StatEntry(int dirFd, const QByteArray& path, const QString& name) {
    struct stat own {};
    // The first stat looks at the entry itself so that a link is recognised; the second follows it
    // for the target's type, size and time.
    if (fstatat(dirFd, path.constData(), &own, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    struct stat st = own;
    const bool link = S_ISLNK(own.st_mode);
    // A dangling link stays an entry of its own, as the listing shows it.
    if (link && fstatat(dirFd, path.constData(), &st, 0) != 0) st = own;

    TJvFindDataW e;
    e.FileName = name;
    std::uint32_t a = 0;
    // A dot name always gets both bits together, which is what IsHiddenSystem tests for.
    if (name.startsWith(u'.')) a |= faHiddenW | faSystemW;
    // AT_EACCESS checks write access with the effective user and group ids.
    if (faccessat(dirFd, path.constData(), W_OK, AT_EACCESS) != 0) a |= faReadOnlyW;
    if (link) a |= faReparsePointW;
    if (S_ISDIR(st.st_mode))
        a |= faDirectoryW;
    else
        e.Size = st.st_size;
    // The normal bit stands alone: a writable "a.txt" gets 0x80, a read-only one gets 0x1 and not
    // 0x80.
    if (a == 0) a = faNormalW;
    e.Attributes = a;
    // Nanoseconds are truncated to whole milliseconds.
    e.LastWriteTime = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
    return e;
}

bool IsHiddenSystem(const TJvFindDataW& e) {
    return (e.Attributes & (faHiddenW | faSystemW)) == (faHiddenW | faSystemW);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// --- TJvSearchAttributesW ----------------------------------------------------

TJvAttrFlagKindW TJvSearchAttributesW::Get(TJvFileAttributeW bit) const {
    // Set keeps a bit in at most one mask; if both masks hold it anyway, must-be-set wins.
    if (IncludeAttr & bit) return tsMustBeSet;
    if (ExcludeAttr & bit) return tsMustBeUnSet;
    return tsDontCare;
}

void TJvSearchAttributesW::Set(TJvFileAttributeW bit, TJvAttrFlagKindW kind) {
    // The bit leaves both masks first, so each bit ends in exactly one of the three states.
    IncludeAttr &= ~static_cast<std::uint32_t>(bit);
    ExcludeAttr &= ~static_cast<std::uint32_t>(bit);
    if (kind == tsMustBeSet) IncludeAttr |= bit;
    if (kind == tsMustBeUnSet) ExcludeAttr |= bit;
}

// --- TJvSearchParamsW --------------------------------------------------------

TJvSearchParamsW::TJvSearchParamsW()
    : lastChangeAfter_(ToDosFileTime(DefaultChangeTime())), lastChangeBefore_(lastChangeAfter_) {}

void TJvSearchParamsW::SetSearchTypes(TJvSearchTypesW value) {
    // Only a change of case-sensitivity alters the work masks; other flag changes leave them.
    const bool rebuild = (value ^ searchTypes_) & stFileMaskCaseSensitive;
    searchTypes_ = value;
    if (rebuild) rebuildMasks();
}

void TJvSearchParamsW::SetFileMasks(const QStringList& value) {
    fileMasks_ = value;
    rebuildMasks();
}

void TJvSearchParamsW::rebuildMasks() {
    // Masks are upper-cased once here, and Check upper-cases each name, so "*.mp3" becomes "*.MP3"
    // and matches "Song.Mp3" as "SONG.MP3".
    workMasks_ = fileMasks_;
    if (!(searchTypes_ & stFileMaskCaseSensitive))
        for (QString& m : workMasks_)
            m = WideUpperCase(m);
}

TDateTime TJvSearchParamsW::LastChangeAfter() const {
    return DateTimeFromQDateTime(lastChangeAfter_);
}
void TJvSearchParamsW::SetLastChangeAfter(TDateTime value) {
    lastChangeAfter_ = ToDosFileTime(value);
}
TDateTime TJvSearchParamsW::LastChangeBefore() const {
    return DateTimeFromQDateTime(lastChangeBefore_);
}
void TJvSearchParamsW::SetLastChangeBefore(TDateTime value) {
    lastChangeBefore_ = ToDosFileTime(value);
}

bool TJvSearchParamsW::Check(const TJvFindDataW& Entry) const {
    const TJvSearchTypesW t = searchTypes_;
    if (t & stAttribute) {
        // Every include bit must be present and no exclude bit: with include faHiddenW and exclude
        // faDirectoryW, a dot file passes and a dot folder fails.
        if ((Entry.Attributes & Attributes.IncludeAttr) != Attributes.IncludeAttr) return false;
        if (Entry.Attributes & Attributes.ExcludeAttr) return false;
    }
    if ((t & stMinSize) && Entry.Size < MinSize) return false;
    if ((t & stMaxSize) && Entry.Size > MaxSize) return false;
    // Both time bounds are inclusive: a file written exactly at the bound passes.
    if ((t & stLastChangeAfter) && Entry.LastWriteTime < lastChangeAfter_) return false;
    if ((t & stLastChangeBefore) && Entry.LastWriteTime > lastChangeBefore_) return false;
    // With masks present this test decides alone, and a name passes when any mask covers all of it
    // from its first character; an empty mask list passes every name.
    if ((t & stFileMask) && !workMasks_.isEmpty()) {
        const QString name =
            (t & stFileMaskCaseSensitive) ? Entry.FileName : WideUpperCase(Entry.FileName);
        return std::any_of(workMasks_.begin(), workMasks_.end(),
                           [&](const QString& m) { return StrMatchesW(m, name, 1); });
    }
    return true;
}

// --- TJvSearchFilesW ---------------------------------------------------------

bool TJvSearchFilesW::Search() {
    // A Search started from inside a callback of a running search returns false here without
    // touching the results.
    if (searching_) return false;
    searching_ = true;
    // Clears searching_ on every way out of Search, including an exception from a callback or from
    // erRaise.
    struct Ended {
        bool& flag;
        ~Ended() { flag = false; }
    } ended{searching_};

    files_.clear();
    directories_.clear();
    totalFiles_ = totalDirectories_ = 0;
    totalFileSize_ = 0;
    // Cleared here, so an Abort called before Search has no effect on it.
    aborting_ = false;

    bool report = !(Options & soExcludeFilesInRootDir);
    if (report && (Options & soCheckRootDirValid)) report = rootIsValid();
    // When the root's files are not reported and either no subfolder is entered or an invalid root
    // would cut off the whole tree, the search ends at once with empty results and success.
    if (!report && (DirOption == doExcludeSubDirs ||
                    (DirOption == doExcludeCompleteInvalidDirs && (Options & soCheckRootDirValid))))
        return true;
    return searchDir(RootDirectory, report, 0);
}

bool TJvSearchFilesW::rootIsValid() {
    QString path = RootDirectory;
    // Trailing slashes are stripped so that the last section is the folder's name: "/music/" gives
    // "/music" and "music"; "/" keeps its one character.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const auto entry = StatEntry(AT_FDCWD, QFile::encodeName(path), path.section(u'/', -1));
    if (!entry || !entry->IsDirectory()) return false;
    // The root becomes the current entry so that OnCheck and DirParams test it.
    findData_ = *entry;
    return passes(DirParams);
}

bool TJvSearchFilesW::passes(const TJvSearchParamsW& params) {
    // OnCheck replaces the criteria entirely; its result starts false, so a handler that sets
    // nothing rejects the entry.
    if (!OnCheck) return params.Check(findData_);
    bool result = false;
    OnCheck(this, result);
    return result;
}

void TJvSearchFilesW::store(QStringList& list, const QString& name) {
    // With soOwnerData nothing is stored, but counts, sizes and callbacks still happen.
    if (Options & soOwnerData) return;
    if (!(Options & soSorted)) {
        list.append(name);
        return;
    }
    // Names that differ only in case are different files here.
    const auto less = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Case-insensitive order first, exact order only to break ties: "b" sorts before "C", and
        // "A" before "a".
        return c != 0 ? c < 0 : a < b;
    };
    const auto at = std::lower_bound(list.begin(), list.end(), name, less);
    // Only the sorted path detects duplicates, and only exact ones; unsorted names are always
    // appended.
    if (at != list.end() && *at == name && !(Options & soAllowDuplicates)) return;
    list.insert(at, name);
}

bool TJvSearchFilesW::searchDir(const QString& folder, bool report, int level) {
    // The folder always ends with "/", so the stored paths join it directly to a name.
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    if (OnBeginScanDir) OnBeginScanDir(this, dir);

    struct SubDir {
        QString path;
        bool report;
    };
    // Subfolders are entered only after this folder's entries are all reported, so a folder's
    // files and folders come before any of its subfolders' entries.
    std::vector<SubDir> subDirs;
    bool listed = true;
    int error = 0;
    const std::unique_ptr<DIR, DirCloser> d(opendir(QFile::encodeName(dir).constData()));
    if (!d) {
        error = errno;
        // An unreadable folder is simply one with nothing to report.
        listed = error == EACCES || error == EPERM;
    }
    while (d) {
        // readdir returns null both at the end and on failure, so errno is cleared first to tell
        // the two apart.
        errno = 0;
        const dirent* ent = readdir(d.get());
        if (!ent) {
            error = errno;
            listed = error == 0;
            break;
        }
        if (OnProgress) OnProgress(this);
        // An Abort from OnProgress or from an earlier entry's callback stops the search before
        // this entry.
        if (aborting_) return false;

        const QByteArray raw(ent->d_name);
        if (raw == "." || raw == "..") continue;
        const QString name = QFile::decodeName(raw);
        const auto entry = StatEntry(dirfd(d.get()), raw, name);
        // An entry that vanished between readdir and stat is skipped.
        if (!entry) continue;
        findData_ = *entry;
        // Stored and reported names follow soStripDirs, but recursion always uses the full path.
        const QString stored = (Options & soStripDirs) ? name : dir + name;

        if (entry->IsDirectory()) {
            if (IsHiddenSystem(*entry) && !(Options & soIncludeSystemHiddenDirs)) continue;
            const bool reported = report && (Options & soSearchDirs);
            // DirParams are tested only when the result matters; under doIncludeSubDirs an
            // unreported folder keeps valid false without effect.
            const bool needTest = reported || DirOption == doExcludeInvalidDirs ||
                                  DirOption == doExcludeCompleteInvalidDirs;
            const bool valid = needTest && passes(DirParams);
            if (reported && valid) {
                ++totalDirectories_;
                store(directories_, stored);
                if (OnFindDirectory) OnFindDirectory(this, stored);
            }
            // A link may lead back to an ancestor.
            if (entry->Attributes & faReparsePointW) continue;
            switch (DirOption) {
                case doIncludeSubDirs:
                    subDirs.push_back({dir + name, true});
                    break;
                case doExcludeInvalidDirs:
                    // An invalid folder is still entered, but none of its own entries are
                    // reported; each of its subfolders is judged again, so a valid grandchild is
                    // reported.
                    subDirs.push_back({dir + name, valid});
                    break;
                case doExcludeCompleteInvalidDirs:
                    // An invalid folder cuts off its whole subtree.
                    if (valid) subDirs.push_back({dir + name, true});
                    break;
                case doExcludeSubDirs:
                    break;
            }
        } else if (report && (Options & soSearchFiles)) {
            if (IsHiddenSystem(*entry) && !(Options & soIncludeSystemHiddenFiles)) continue;
            if (!passes(FileParams)) continue;
            ++totalFiles_;
            // The total size counts only reported files.
            totalFileSize_ += entry->Size;
            store(files_, stored);
            if (OnFindFile) OnFindFile(this, stored);
        }
    }

    if (!listed) {
        // An Abort requested during this folder's callbacks ends the search here without calling
        // OnError.
        if (aborting_) return false;
        // OnError starts with true only under erIgnore and may change it; true carries on with
        // this folder's subfolders.
        bool result = ErrorResponse == erIgnore;
        if (OnError) OnError(this, result);
        if (!result) {
            // erRaise throws the errno with the folder's path; erAbort returns false and ends the
            // whole search.
            if (ErrorResponse == erRaise)
                throw std::system_error(error, std::generic_category(),
                                        QFile::encodeName(dir).toStdString());
            return false;
        }
    }

    // The root is level 0: with RecurseDepth 1 its subfolders are listed and reported, but nothing
    // below them is entered.
    if (RecurseDepth != 0 && level + 1 > RecurseDepth) return true;
    for (const SubDir& sub : subDirs)
        if (!searchDir(sub.path, sub.report, level + 1)) return false;
    return true;
}
