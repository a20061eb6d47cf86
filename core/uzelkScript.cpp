#include "core/uzelkScript.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "core/uzelkScriptHost.h"
#include "platform/TextEncoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool IsIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 0x7F;
}

// Words after which a slash starts a regular expression, not a division.
bool KeywordBeforeExpression(QStringView word) {
    static const QStringList words = {u"return"_s, u"typeof"_s, u"instanceof"_s, u"in"_s,
                                      u"of"_s,     u"new"_s,    u"delete"_s,     u"void"_s,
                                      u"throw"_s,  u"case"_s,   u"do"_s,         u"else"_s};
    return words.contains(word);
}

// The program as one function, so a top-level return is allowed; the
// prefix shares the first line, so line numbers stay those of the file.
// Called from global code, as only then does the engine hand out the trace
// of an uncaught throw: a thrown text has no line of its own.
QString WrapProgram(const QString& translated) {
    return u"(function(){var arguments=Global.arguments;"_s + translated + u"\n}).call(this)"_s;
}

QString ErrorName(const QJSValue& e) {
    const QString name = e.isObject() ? e.property(u"name"_s).toString() : QString();
    return name.isEmpty() || name == u"undefined"_s ? u"Error"_s : name;
}

QString ErrorMessage(const QJSValue& e) {
    if (e.isObject() && e.hasProperty(u"message"_s)) return e.property(u"message"_s).toString();
    return e.toString();
}

// The line of the script's file in the engine's trace of a throw, whose
// frames read "function:line:column:source" from the innermost out.
int ScriptLine(const QStringList& trace, const QString& fileName) {
    const QString source = u':' + QUrl::fromLocalFile(fileName).toString();
    for (const QString& frame : trace) {
        if (!frame.endsWith(source)) continue;
        const QStringList parts = frame.chopped(source.size()).split(u':');
        const int line = parts.size() >= 3 ? std::abs(parts[parts.size() - 2].toInt()) : 0;
        if (line > 0) return line;
    }
    return 0;
}

// Raises the engine's interrupt when the stop flag rises or time is up.
class Watchdog {
public:
    Watchdog(QJSEngine& engine, const std::atomic<bool>& stop, std::atomic<bool>& abort,
             std::chrono::steady_clock::time_point deadline)
        : thread_([&engine, &stop, &abort, deadline, this] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (stop || std::chrono::steady_clock::now() >= deadline) {
                      timedOut_ = !stop;
                      abort = true;
                      engine.setInterrupted(true);
                      return;
                  }
                  wake_.wait_for(lock, std::chrono::milliseconds(20));
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool TimedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool timedOut_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace

QString TzelkDMScript::TranslateSource(const QString& source) {
    QString out;
    out.reserve(source.size() + source.size() / 8);
    const qsizetype n = source.size();
    bool regexAllowed = true;
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < n ? source[k] : QChar(); };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && at(i + 1) == u'/') {  // line comment
            const qsizetype end = source.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(source).mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && at(i + 1) == u'*') {  // block comment
            const qsizetype end = source.indexOf(u"*/"_s, i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(source).mid(i, stop - i);
            i = stop;
        } else if (c == u'\'') {  // no escapes at all
            out += u'"';
            for (++i; i < n && source[i] != u'\'' && source[i] != u'\n'; ++i) {
                if (source[i] == u'\\' || source[i] == u'"') out += u'\\';
                out += source[i] == u'\r' ? u"\\r"_s : QString(source[i]);
            }
            // An unclosed string stays unclosed, so it does not compile.
            if (i < n && source[i] == u'\'') {
                ++i;
                out += u'"';
            }
            regexAllowed = false;
        } else if (c == u'"') {
            out += u'"';
            for (++i; i < n && source[i] != u'"' && source[i] != u'\n'; ++i) {
                if (source[i] != u'\\') {
                    out += source[i];
                    continue;
                }
                const QChar e = at(++i);
                if (e == u'n')
                    out += u"\\r\\n"_s;
                else if (QStringView(u"rtfb\\\"").contains(e) && !e.isNull())
                    out += u'\\' + QString(e);
                else if (e.isNull() || e == u'\n')
                    out += u"\\\\"_s, --i;  // a lone backslash, kept
                else
                    out += u"\\\\"_s + QString(e);
            }
            if (i < n && source[i] == u'"') {
                ++i;
                out += u'"';
            }
            regexAllowed = false;
        } else if (c == u'/' && regexAllowed) {
            out += c;
            bool inClass = false;
            for (++i; i < n && source[i] != u'\n'; ++i) {
                const QChar r = source[i];
                if (r == u'\\' && i + 1 < n) {
                    out += at(i + 1) == u'n' ? u"\\r\\n"_s : u'\\' + QString(source[i + 1]);
                    ++i;
                    continue;
                }
                out += r;
                if (r == u'[') inClass = true;
                if (r == u']') inClass = false;
                if (r == u'/' && !inClass) {
                    ++i;
                    break;
                }
            }
            while (i < n && IsIdentChar(source[i]))
                out += source[i++];
            regexAllowed = false;
        } else if (IsIdentChar(c)) {
            const qsizetype start = i;
            while (i < n && IsIdentChar(source[i]))
                ++i;
            const QStringView word = QStringView(source).mid(start, i - start);
            out += word;
            regexAllowed = KeywordBeforeExpression(word);
            if (word == u"catch") {
                qsizetype k = i;
                while (k < n && source[k].isSpace())
                    ++k;
                if (k < n && source[k] != u'(' && IsIdentChar(source[k])) {
                    qsizetype e = k;
                    while (e < n && IsIdentChar(source[e]))
                        ++e;
                    out += QStringView(source).mid(i, k - i) + u'(' +
                           QStringView(source).mid(k, e - k) + u')';
                    i = e;
                }
            }
        } else {
            out += c;
            ++i;
            if (!c.isSpace()) regexAllowed = c != u')' && c != u']';
        }
    }
    return out;
}

TzelkDMScript::TzelkDMScript(int timeLimitMs) : timeLimitMs_(std::max(timeLimitMs, 1)) {}

TzelkDMScript::~TzelkDMScript() {
    Stop();
    Wait();
}

std::shared_ptr<const TzelkDMScript::Program> TzelkDMScript::program() const {
    std::lock_guard lock(mutex_);
    return program_;
}

QString TzelkDMScript::CompileError() const {
    std::lock_guard lock(mutex_);
    return compileError_;
}

bool TzelkDMScript::Compile(const QString& fileName) {
    QString error;
    std::shared_ptr<Program> compiled;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = u"Error: "_s + fileName + u" => "_s + file.errorString();
    } else {
        auto p = std::make_shared<Program>();
        // Absolute, so that the engine names it by a file URL.
        p->fileName = QFileInfo(fileName).absoluteFilePath();
        p->code = WrapProgram(TranslateSource(DecodeText(file.readAll())));
        // Parsed by an engine of this thread, without running any of it:
        // the throw ahead ends the check before the first statement of the
        // text, whatever the text does to the wrapper around it. The run
        // makes an engine of its own.
        QJSEngine checker;
        const QJSValue result = checker.evaluate(u"throw 0;"_s + p->code, fileName);
        if (result.isError())
            error = u"SyntaxError: Line(%1) => %2"_s.arg(result.property(u"lineNumber"_s).toInt())
                        .arg(ErrorMessage(result));
        else
            compiled = std::move(p);
    }
    std::lock_guard lock(mutex_);
    program_ = std::move(compiled);
    compileError_ = error;
    return error.isEmpty();
}

bool TzelkDMScript::Recreate() {
    if (running_) return false;
    std::lock_guard lock(mutex_);
    program_.reset();
    compileError_.clear();
    return true;
}

void TzelkDMScript::Run(const QStringList& arguments, const Io& given,
                        const std::atomic<bool>& stop) {
    const auto program = this->program();
    if (!program) return;
    Io io = given;
    if (!io.Stdout) io.Stdout = [](const QString&) {};
    if (!io.Stderr) io.Stderr = [](const QString& t) { qWarning("script: %s", qPrintable(t)); };
    running_ = true;
    struct Done {
        std::atomic<bool>& running;
        ~Done() { running = false; }
    } done{running_};

    QJSEngine engine;
    std::atomic<bool> abort{false};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs_);
    TzelkScriptHost host(engine, io, abort);
    QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);

    // What the run ends with besides its own output; made while the
    // watchdog still runs, since reading what the script threw runs its
    // getters and toString.
    QString report;
    bool timedOut = false;
    {
        Watchdog watchdog(engine, stop, abort, deadline);
        [&] {
            QJSValue args = engine.newArray(static_cast<uint>(arguments.size()));
            for (int i = 0; i < arguments.size(); ++i)
                args.setProperty(static_cast<quint32>(i), arguments[i]);
            const QJSValue setup = engine.evaluate(TzelkScriptPrelude(), u"prelude"_s);
            const QJSValue ready =
                setup.isCallable()
                    ? setup.call({engine.newQObject(&host), engine.globalObject(), args})
                    : setup;
            if (ready.isError()) {
                report = u"Exception: Error(0) => "_s + ready.toString() + u"\r\n"_s;
                return;
            }
            // Compile has parsed this very text.
            QStringList trace;
            const QJSValue outcome = engine.evaluate(program->code, program->fileName, 1, &trace);
            if (trace.isEmpty() || host.ExitRequested()) return;
            report = u"Exception: %1(%2) => %3\r\n"_s.arg(
                ErrorName(outcome), QString::number(ScriptLine(trace, program->fileName)),
                ErrorMessage(outcome));
        }();
        timedOut = watchdog.TimedOut();
    }
    host.Flush();
    if (host.ExitRequested()) return;
    if (timedOut) {
        io.Stderr(
            u"Exception: Timeout(0) => スクリプトが%1秒以内に終わらないため止めました\r\n"_s.arg(
                timeLimitMs_ / 1000.0));
        return;
    }
    if (abort) {
        io.Stderr(u"Exception: Abort(0) => スクリプトを止めました\r\n"_s);
        return;
    }
    if (report.isEmpty()) return;
    // Through the script's standard error, which decodes byte text.
    host.err(report);
    host.Flush();
}

bool TzelkDMScript::Start(const QStringList& arguments, Io io) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    asyncStop_ = false;
    running_ = true;  // until the thread's run has ended
    thread_ = std::thread([this, arguments, io = std::move(io)] {
        Run(arguments, io, asyncStop_);
        running_ = false;
    });
    return true;
}

std::function<std::unique_ptr<TzelkScriptEngine>()> TzelkDMScriptFactory(int timeLimitMs) {
    return [timeLimitMs] { return std::make_unique<TzelkDMScript>(timeLimitMs); };
}

void TzelkDMScript::Wait() {
    if (thread_.joinable()) thread_.join();
}
