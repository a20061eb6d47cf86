// The directory fetch engine: one refresh of every directory on a worker
// thread (fetch, parse, favourites, ranks, log, relay status, visited marks),
// then the merged lists on the main thread. The parsing routines are static,
// so tests call them without a network and without an engine object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "core/uzelkCommon.h"
#include "platform/DateTime.h"
#include "platform/VBRegExp.h"

class ExclusiveWorker;
class HttpClient;
struct HttpSettings;
class QObject;
class TzelkSetting;
class VisitedUrlStore;

// The library that opens a directory's PCRaw index stream.
class TzelkPCRawLibrary {
public:
    virtual ~TzelkPCRawLibrary() = default;
    virtual bool Loaded() const = 0;
    // Opens the stream at url; null when it cannot be opened.
    virtual TzelkPCRawHandle Create(const QByteArray& url) = 0;
};

// The engine that runs directory scripts on the fetch worker.
class TzelkScriptEngine {
public:
    struct Io {
        std::function<void(const QString&)> Stdout;
        std::function<void(const QString&)> Stderr;
        // (text, count, line wanted) -> whether there was anything to read
        std::function<bool(QString&, int, bool)> Stdin;
    };
    virtual ~TzelkScriptEngine() = default;
    virtual bool Running() const = 0;
    // Clears the engine and compiles the file; false when it does not compile.
    virtual bool Compile(const QString& fileName) = 0;
    virtual void Run(const QStringList& arguments, const Io& io, const std::atomic<bool>& stop) = 0;
};

// What the engine is handed besides the settings, so tests can fake it.
struct TzelkNetOptions {
    TClock Clock;                              // default: Now
    VisitedUrlStore* History = nullptr;        // none: visited marks never set
    std::shared_ptr<TzelkPCRawLibrary> PCRaw;  // none: PCRaw is off
    // Makes the engine for directory scripts. Called on the fetch worker when
    // a run first needs a script; the engine lives on that thread and is
    // destroyed there at the run's end. None: no directory scripts.
    std::function<std::unique_ptr<TzelkScriptEngine>()> Script;
    std::function<bool(const QString&)> FileExists;  // default: a plain file check
    // How long one request may take in all; 0: the HTTP client's bound for
    // the read time-out of the settings.
    int RequestLimitMs = 0;
};

// What a window makes of the merged lists that needs no widgets (sort
// keys, notification texts), made on the worker and handed over with them.
class TzelkNetPrepared {
public:
    virtual ~TzelkNetPrepared() = default;
};
// Runs on the worker once the lists are merged; reads only the lists and
// what it holds.
using TzelkNetPrepare = std::function<std::unique_ptr<TzelkNetPrepared>(const TzelkChList& list,
                                                                        const TzelkChList& log)>;

// One run's own data: what the begin step copied of the settings, the
// directories' lists it borrowed, and what the body made of them.
struct TzelkNetRun;

class TzelkNet {
public:
    using StopFlag = std::atomic<bool>;

    explicit TzelkNet(TzelkSetting& setting, TzelkNetOptions options = {});
    // Stops a running refresh (its transfer is aborted) and joins it first.
    ~TzelkNet();
    TzelkNet(const TzelkNet&) = delete;
    TzelkNet& operator=(const TzelkNet&) = delete;

    // After every settings load: the first run then fetches every directory.
    // During a run it takes effect from the next run on, and the running one
    // does not count as that first run.
    void Reload();
    // Starts a run; does nothing while one is going.
    void Start();
    bool Running() const;
    // Every run makes its script engine anew, so this only refuses while a
    // run is going.
    bool RecreateScriptEngine() const { return !Running(); }
    void SetManual(bool value) { Manual = value; }
    void SetCanDMS(bool value) { CanDMS = value; }
    // Reads the HTTP settings; the next run's client uses them.
    void SetupHTTP();
    const HttpSettings& HttpSetup() const { return *httpSetup_; }

    // Merged lists of all directories, rebuilt on the main thread after each run.
    TzelkChList ChList;
    TzelkChList ChListLog;
    // What the local relay reported at the last successful read.
    TzelkChList RelayList;
    // What the last directory script of the last run wrote.
    QString ScriptStdout;
    QString ScriptStderr;
    bool Manual = false;
    bool FirstPassDone = false;
    bool CanDMS = true;
    int PCRawCreateTimer = 1000;  // ms to wait after opening a stream

    // Main thread, at the end of a run, in this order.
    std::function<void(TzelkNet*)> OnSuccess;
    std::function<void(TzelkNet*)> OnComplate;
    // One directory's error text, delivered on the main thread.
    std::function<void(TzelkNet*, const QString&)> OnError;
    // Main thread, in the begin step: the work the window wants done on the
    // merged lists, with copies of what it reads.
    std::function<TzelkNetPrepare(TzelkNet*)> OnPrepare;
    // What that work made of ChList and ChListLog as the finish step left
    // them; null when nothing was asked for or it failed, or when the lists
    // were merged again on the main thread (the settings were loaded during
    // the run). For OnSuccess to take.
    std::unique_ptr<TzelkNetPrepared> Prepared;

    // The steps of a run; public so tests and benchmarks can drive them one
    // by one. Begin and finish run on the main thread, the body on the worker.
    // The begin step copies what the run reads of the settings and moves
    // the directories' lists into the run; the body touches nothing else;
    // the finish step moves the results into the directories that are still
    // there (the same object, or after a settings load the one with the same
    // URL). So the settings may be changed or loaded again during a run.
    void JvThreadBegin();
    void JvThreadExecute(const StopFlag& stop);
    void JvThreadFinish();

    // Rank rules, with the settings they read passed in.
    static void CompareWithPrev(TzelkYpItem& yp, bool rankUpOrDown2None);
    static void UpdateLog(TzelkYpItem& yp, bool logRankUp, int logRangeHour, bool rankUpOrDown2None,
                          TDateTime now);
    // The relay's viewxml answer (one line) as relay entries.
    static void ParseRelayStatus(const QString& text, VBRegExp& regExp, TzelkChList& relayList);

    // The index body as text: UTF-8 (leniently, a BOM dropped) when the
    // directory's Utf2Sjis flag is on, else CP932. Never fails.
    static QString DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body);
    // The same into a text whose storage is reused from call to call.
    static void DecodeIndexText(const TzelkYpItem& yp, const QByteArray& body, QString& into);

    // Lines at CR LF, a lone CR or a lone LF; a break at the very end makes
    // no extra empty line.
    static QStringList SplitIndexLines(const QString& text);

    // Appends the wanted channels of the text's lines (split as
    // SplitIndexLines does), in line order, to yp.ChList (the caller empties
    // it first). Every channel carries parseTime. Returns why the directory's
    // type pattern cannot be used, or an empty text; with a bad pattern
    // nothing is appended, so the caller can tell the failure from a
    // directory that lists nothing. indexLines receives the number of lines
    // with all fields, wanted or not.
    [[nodiscard]] static QString ParseIndexTxt(TzelkYpItem& yp, QStringView text, VBRegExp& regExp,
                                               TDateTime parseTime, int* indexLines = nullptr);

    // The directory's filter: typeMatcher holds the type pattern (as
    // ParseIndexTxt sets it); the bounds are the two texts of the bitrate
    // window, lower inclusive, upper exclusive, open when not a number >= 0.
    static bool ChannelWanted(const TzelkChItem& channel, const QString& lowBound,
                              const QString& highBound, VBRegExp& typeMatcher);

private:
    // The body's steps; they read and write only the run.
    QString FetchYp(TzelkNetRun& run, TzelkYpItem& yp);
    void FetchRelayStatus(TzelkNetRun& run);
    void UpdateRanks(TzelkNetRun& run, TzelkYpItem& yp);
    void MergeRelayStatus(TzelkNetRun& run, TzelkYpItem& yp);
    void markVisited(TzelkNetRun& run, TzelkYpItem& yp);
    bool dueForFetch(const TzelkNetRun& run, const TzelkYpItem& yp, TDateTime now) const;
    bool readPCRaw(TzelkYpItem& yp, QByteArray& data);
    void openPCRaw(TzelkNetRun& run, TzelkYpItem& yp);
    QString runScript(TzelkNetRun& run, TzelkYpItem& yp);
    void mergeInto(TzelkNetRun& run);
    void postError(const QString& text);

    TzelkSetting& setting_;
    TzelkNetOptions options_;
    // The settings of the client; main thread only.
    std::unique_ptr<HttpSettings> httpSetup_;
    // The client keeps its cookies from run to run; during a run only the
    // worker touches it.
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<QObject> anchor_;  // errors queued for the main thread die with it
    // Raised by every settings reload; a run begun before one is not the first pass.
    int generation_ = 0;
    std::unique_ptr<TzelkNetRun> run_;
    // The lists the last finish step replaced, freed by the next run's body
    // rather than on the main thread.
    std::unique_ptr<TzelkNetRun> retired_;
    // Last member: destroyed first, so no run outlives what it uses.
    std::unique_ptr<ExclusiveWorker> worker_;
};
