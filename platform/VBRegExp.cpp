/*
 * Runs regular expressions on QString text through 16-bit PCRE2, configured to read patterns the
 * way the script engine does. Each call compiles lazily from the current Pattern, IgnoreCase and
 * MultiLine fields. The compiled code is cached, keyed by flags plus pattern, with a shortcut for
 * the last one used. One Context per object carries the match, depth and heap limits and the JIT
 * stack. Test, Execute, ExecuteOnce and Replace all set status_ and error_. The last three walk
 * matches through forEachMatch, and Replace expands "$" codes in its replacement.
 */
#include "platform/VBRegExp.h"

// This must come before the include so the pcre2_* names map to the 16-bit functions that match
// QString's UTF-16 units.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace {
constexpr quint32 kDefaultMatchLimit = 10'000'000;
constexpr quint32 kDepthLimit = 100'000;
// Measured in KiB, so 64 MiB.
constexpr quint32 kHeapLimitKiB = 64 * 1024;
constexpr int kMaxCachedPatterns = 256;
}  // namespace

// One per pattern-and-flags pair, shared by cache_ and last_. Its match data is reused by every
// match of that pattern, so results are read before the next match. error is filled only when code
// is null.
struct VBRegExp::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_data* md = nullptr;
    quint32 groups = 0;
    QString error;
    ~Compiled() {
        if (md) pcre2_match_data_free(md);
        if (code) pcre2_code_free(code);
    }
};

struct VBRegExp::Context {
    pcre2_compile_context* cctx = nullptr;
    pcre2_match_context* mctx = nullptr;
    pcre2_jit_stack* jit = nullptr;
    Context() {
        cctx = pcre2_compile_context_create(nullptr);
        // The engine's line ends are CR and LF, for "." and for MultiLine.
        pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
        mctx = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(mctx, kDefaultMatchLimit);
        pcre2_set_depth_limit(mctx, kDepthLimit);
        pcre2_set_heap_limit(mctx, kHeapLimitKiB);
        // The JIT stack starts at 32 KiB and may grow to 1 MiB. When creation fails, none is
        // assigned and the library's default stack is used.
        jit = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (jit) pcre2_jit_stack_assign(mctx, nullptr, jit);
    }
    ~Context() {
        if (jit) pcre2_jit_stack_free(jit);
        pcre2_match_context_free(mctx);
        pcre2_compile_context_free(cctx);
    }
};

VBRegExp::VBRegExp() : ctx_(std::make_unique<Context>()) {}
VBRegExp::~VBRegExp() = default;

// The limit sits in the shared match context, so it applies to every later match of any pattern.
void VBRegExp::SetMatchLimit(quint32 limit) {
    pcre2_set_match_limit(ctx_->mctx, limit);
}

VBRegExp::Compiled* VBRegExp::compile() {
    // The flags are packed into one character, '0' to '3'. With both set the key for "abc" is
    // "3abc".
    const QChar flags(u'0' + (IgnoreCase ? 1 : 0) + (MultiLine ? 2 : 0));
    // The pattern of the last call again (the usual case) needs no look-up.
    if (last_ && lastFlags_ == flags && lastPattern_ == Pattern) return last_.get();
    const QString key = flags + Pattern;
    auto it = cache_.constFind(key);
    if (it != cache_.constEnd()) {
        remember(flags, *it);
        return it->get();
    }

    // Dropping one entry, not all: a caller that cycles through more patterns
    // than the cache holds then recompiles a few of them, not every one.
    if (cache_.size() >= kMaxCachedPatterns) cache_.erase(cache_.begin());
    // Failed compilations are cached too, with their message, so a bad pattern is not compiled
    // again on each call.
    auto c = std::make_shared<Compiled>();
    ++compiles_;
    // ALT_BSUX and ALLOW_EMPTY_CLASS give the script engine's \uXXXX, \xXX
    // and "[]"; no UCP, so \w \d \s stay ASCII; "$" only at the very end.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (IgnoreCase) options |= PCRE2_CASELESS;
    if (MultiLine) options |= PCRE2_MULTILINE;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Sizes and the error offset are in UTF-16 code units.
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.utf16()),
                            static_cast<PCRE2_SIZE>(Pattern.size()), options, &errorCode,
                            &errorOffset, ctx_->cctx);
    if (!c->code) {
        PCRE2_UCHAR buf[256];
        pcre2_get_error_message(errorCode, buf, sizeof buf / sizeof buf[0]);
        c->error = QStringLiteral("invalid pattern at %1: %2")
                       .arg(errorOffset)
                       .arg(QString::fromUtf16(reinterpret_cast<const char16_t*>(buf)));
    } else {
        pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter
        // The group count bounds the submatch loop in forEachMatch.
        pcre2_pattern_info(c->code, PCRE2_INFO_CAPTURECOUNT, &c->groups);
        c->md = pcre2_match_data_create_from_pattern(c->code, nullptr);
    }
    remember(flags, c);
    cache_.insert(key, std::move(c));
    // remember has just pointed last_ at the new entry.
    return last_.get();
}

void VBRegExp::remember(QChar flags, const std::shared_ptr<Compiled>& compiled) {
    last_ = compiled;
    lastFlags_ = flags;
    lastPattern_ = Pattern;
}

bool VBRegExp::IsValid() {
    Compiled* c = compile();
    status_ = c->code ? Status::Ok : Status::InvalidPattern;
    error_ = c->error;
    return c->code != nullptr;
}

// The four limit codes become LimitHit; every other negative result is reported as InvalidPattern.
void VBRegExp::failed(int rc) {
    status_ = (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
               rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT)
                  ? Status::LimitHit
                  : Status::InvalidPattern;
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf / sizeof buf[0]);
    error_ = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf));
}

// Returns the first and last code units that every match must contain, when the pattern fixes
// them; the list is empty for an invalid pattern.
QList<char16_t> VBRegExp::RequiredUnits() {
    QList<char16_t> units;
    const Compiled* c = compile();
    if (!c->code) return units;
    for (const auto [type, unit] : {std::pair(PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT),
                                    std::pair(PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT)}) {
        uint32_t kind = 0, value = 0;
        // A first code type of 2 means "at a line start", not a unit.
        if (pcre2_pattern_info(c->code, type, &kind) == 0 && kind == 1 &&
            pcre2_pattern_info(c->code, unit, &value) == 0 && value <= 0xFFFF)
            units.append(static_cast<char16_t>(value));
    }
    return units;
}

// Returns false only for an invalid pattern or a match error, with status_ and error_ set. visit
// returns false to stop early. The loop runs while start <= length so that an empty match at the
// very end is still found.
template <typename Visit>
bool VBRegExp::forEachMatch(const QString& text, bool global, Visit visit) {
    status_ = Status::Ok;
    error_.clear();
    Compiled* c = compile();
    if (!c->code) {
        status_ = Status::InvalidPattern;
        error_ = c->error;
        return false;
    }
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto length = static_cast<PCRE2_SIZE>(text.size());
    PCRE2_SIZE start = 0;
    while (start <= length) {
        const int rc = pcre2_match(c->code, subject, length, start, 0, c->md, ctx_->mctx);
        if (rc == PCRE2_ERROR_NOMATCH) return true;
        if (rc < 0) {
            failed(rc);
            return false;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c->md);
        VBMatch m;
        m.FirstIndex = static_cast<int>(ov[0]);
        m.Length = static_cast<int>(ov[1] - ov[0]);
        m.Value = text.mid(m.FirstIndex, m.Length);
        for (quint32 g = 1; g <= c->groups; ++g) {
            const PCRE2_SIZE s = ov[2 * g], e = ov[2 * g + 1];
            // A group that took no part in the match gives a null QString.
            m.SubMatches.append(s == PCRE2_UNSET ? QString()
                                                 : text.mid(static_cast<qsizetype>(s),
                                                            static_cast<qsizetype>(e - s)));
        }
        const PCRE2_SIZE end = ov[1];
        if (!visit(m) || !global) return true;
        if (m.Length > 0) {
            start = end;
            continue;
        }
        // An empty match: the next try starts one character further.
        start = end + 1;
        if (end < length && QChar::isHighSurrogate(text[end].unicode()) && end + 1 < length &&
            QChar::isLowSurrogate(text[end + 1].unicode()))
            ++start;
    }
    return true;
}

// The first match alone, without making it: many texts are tested per pattern.
bool VBRegExp::Test(const QString& text) {
    status_ = Status::Ok;
    error_.clear();
    Compiled* c = compile();
    if (!c->code) {
        status_ = Status::InvalidPattern;
        error_ = c->error;
        return false;
    }
    const int rc = pcre2_match(c->code, reinterpret_cast<PCRE2_SPTR>(text.utf16()),
                               static_cast<PCRE2_SIZE>(text.size()), 0, 0, c->md, ctx_->mctx);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
        failed(rc);
        return false;
    }
    return true;
}

// On an error the list is emptied, which looks like no matches; status_ tells them apart.
QList<VBMatch> VBRegExp::Execute(const QString& text) {
    QList<VBMatch> matches;
    if (!forEachMatch(text, Global, [&](const VBMatch& m) {
            matches.append(m);
            return true;
        }))
        matches.clear();
    return matches;
}

// Searches globally but stops at the second match, and returns a value only when exactly one match
// exists: "a" on "aa" gives none.
std::optional<VBMatch> VBRegExp::ExecuteOnce(const QString& text) {
    QList<VBMatch> matches;
    if (!forEachMatch(text, true, [&](const VBMatch& m) {
            matches.append(m);
            return matches.size() < 2;
        }))
        return std::nullopt;
    if (matches.size() != 1) return std::nullopt;
    return matches.first();
}

namespace {
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Expands $$, $&, $` (text before), $' (text after), $n and $nn. Two digits win only when that
// group exists: with 3 groups, "$12" gives group 1 and then a literal "2". "$0", an unknown "$x"
// and a trailing "$" stay as written.
void AppendExpansion(QString& out, const QString& replacement, const QString& text,
                     const VBMatch& m) {
    const qsizetype n = replacement.size();
    const int groups = static_cast<int>(m.SubMatches.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement[i];
        if (c != u'$' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QChar next = replacement[i + 1];
        if (next == u'$') {
            out.append(u'$');
            ++i;
        } else if (next == u'&') {
            out.append(m.Value);
            ++i;
        } else if (next == u'`') {
            out.append(QStringView(text).left(m.FirstIndex));
            ++i;
        } else if (next == u'\'') {
            out.append(QStringView(text).mid(m.FirstIndex + m.Length));
            ++i;
        } else if (IsDigit(next)) {
            const int d1 = next.unicode() - u'0';
            if (i + 2 < n && IsDigit(replacement[i + 2])) {
                const int nn = d1 * 10 + (replacement[i + 2].unicode() - u'0');
                if (nn >= 1 && nn <= groups) {
                    out.append(m.SubMatches[nn - 1]);
                    i += 2;
                    continue;
                }
            }
            if (d1 >= 1 && d1 <= groups) {
                out.append(m.SubMatches[d1 - 1]);
                ++i;
            } else {
                out.append(u'$');  // no such group: kept as written
            }
        } else {
            out.append(u'$');
        }
    }
}
}  // namespace

// Copies the text between matches and appends the rest after the last one. Without Global only the
// first match is replaced, and on an error the text comes back unchanged.
QString VBRegExp::Replace(const QString& text, const QString& replacement) {
    QString out;
    qsizetype last = 0;
    const bool ok = forEachMatch(text, Global, [&](const VBMatch& m) {
        out.append(QStringView(text).mid(last, m.FirstIndex - last));
        AppendExpansion(out, replacement, text, m);
        last = m.FirstIndex + m.Length;
        return true;
    });
    if (!ok) return text;
    out.append(QStringView(text).mid(last));
    return out;
}
