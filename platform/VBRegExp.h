// The regular-expression object of the programs: the surface and replace
// semantics of the VBScript engine, on PCRE2's 16-bit API over QString.
// One object per thread; it is not thread-safe.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct VBMatch {
    int FirstIndex = 0;  // in UTF-16 units
    int Length = 0;
    QString Value;
    QStringList SubMatches;  // a group that took no part is empty
};

class VBRegExp {
public:
    enum class Status { Ok, InvalidPattern, LimitHit };

    VBRegExp();
    ~VBRegExp();
    VBRegExp(const VBRegExp&) = delete;
    VBRegExp& operator=(const VBRegExp&) = delete;

    // The properties of the VBScript object; read at each call.
    QString Pattern;
    bool IgnoreCase = false;
    bool Global = false;
    bool MultiLine = false;

    // Each call compiles the pattern once and keeps it, so switching
    // between a few patterns costs no recompilation.
    bool Test(const QString& text);
    QList<VBMatch> Execute(const QString& text);
    QString Replace(const QString& text, const QString& replacement);

    // The one match of the pattern when it matches exactly once (Global or not).
    std::optional<VBMatch> ExecuteOnce(const QString& text);

    // Compiles the current pattern; false when it is invalid.
    bool IsValid();

    // Code units that every match of the current pattern holds (its first
    // and last fixed ones, as far as the pattern has them; none when it is
    // invalid): a caller may skip texts without them. With IgnoreCase a text
    // may hold them in another case.
    QList<char16_t> RequiredUnits();

    // Outcome of the last call: an invalid pattern or a hit of the match
    // limits is reported here and the call acted as "no match".
    Status LastStatus() const { return status_; }
    QString LastError() const { return error_; }

    // Bounds on backtracking, so a hostile pattern or text cannot hang a thread.
    void SetMatchLimit(quint32 limit);

    // Patterns compiled so far by this object; tells a caller that runs the
    // same few patterns over many texts whether the cache holds.
    quint64 CompileCount() const { return compiles_; }

private:
    struct Compiled;
    Compiled* compile();
    // Calls visit(match) for each match in order (one when !Global); stops
    // early when visit returns false. Returns false on an error.
    template <typename Visit>
    bool forEachMatch(const QString& text, bool global, Visit visit);

    // Sets the status and error text of a failed match.
    void failed(int rc);
    void remember(QChar flags, const std::shared_ptr<Compiled>& compiled);

    QHash<QString, std::shared_ptr<Compiled>> cache_;
    std::shared_ptr<Compiled> last_;  // kept alive also when the cache drops it
    QChar lastFlags_;
    QString lastPattern_;
    struct Context;
    std::unique_ptr<Context> ctx_;
    Status status_ = Status::Ok;
    QString error_;
    quint64 compiles_ = 0;
};
