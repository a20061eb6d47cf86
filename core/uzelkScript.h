// The host of directory scripts (*.dms) and of the start-up and exit
// scripts: the old dialect translated for QJSEngine, the host functions the
// scripts use, standard streams, a time limit and the stop flag. Each run
// makes its QJSEngine on the thread that runs it and frees it there.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/uzelkNet.h"

class TzelkDMScript final : public TzelkScriptEngine {
public:
    static constexpr int kDefaultTimeLimitMs = 120'000;

    explicit TzelkDMScript(int timeLimitMs = kDefaultTimeLimitMs);
    // Stops and joins a run started with Start.
    ~TzelkDMScript() override;
    TzelkDMScript(const TzelkDMScript&) = delete;
    TzelkDMScript& operator=(const TzelkDMScript&) = delete;

    bool Running() const override { return running_; }
    // Forgets the program before; false when the file cannot be read or
    // does not compile (CompileError says why).
    bool Compile(const QString& fileName) override;
    // Runs the compiled program on the calling thread until it ends, fails,
    // runs past the time limit or stop is raised. An uncaught error and a
    // stop are written to standard error.
    void Run(const QStringList& arguments, const Io& io, const std::atomic<bool>& stop) override;

    // Runs the compiled program on a thread of its own and returns at once;
    // false while a run is going. io's handlers are called on that thread.
    bool Start(const QStringList& arguments, Io io = {});
    // Asks a run started with Start to stop.
    void Stop() { asyncStop_ = true; }
    // Blocks until a run started with Start has ended.
    void Wait();

    // A fresh engine state: false, and nothing changes, while a run is going.
    bool Recreate();

    QString CompileError() const;
    int TimeLimitMs() const { return timeLimitMs_; }

    // The old dialect as standard ECMAScript, line for line: single-quoted
    // strings without escapes, "\n" as CR LF in strings and regular
    // expressions, "catch e" without parentheses.
    static QString TranslateSource(const QString& source);

private:
    struct Program {
        QString fileName;
        QString code;
    };
    std::shared_ptr<const Program> program() const;

    const int timeLimitMs_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Program> program_;
    QString compileError_;
    std::atomic<bool> running_{false};
    std::atomic<bool> asyncStop_{false};
    std::thread thread_;
};

// What the fetch engine is handed to make its directory-script engine on
// the worker, once per run.
std::function<std::unique_ptr<TzelkScriptEngine>()> TzelkDMScriptFactory(
    int timeLimitMs = TzelkDMScript::kDefaultTimeLimitMs);
