// The fetch engine's run: the worker's steps, the due rule and the sources
// of a directory's index text (PCRaw stream, directory script, HTTP).
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <exception>

#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "core/uzelkNetRun.h"
#include "platform/ExclusiveWorker.h"
#include "platform/HeapRetention.h"
#include "platform/HttpClient.h"
#include "platform/ProfileIniFile.h"
#include "platform/TextEncoding.h"
#include "platform/TextToolkit.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr TDateTime kDueInterval = 10 * kOneMinute;
constexpr int kScriptPollMs = 200;
constexpr int kMaxCreateTimerMs = 60'000;
constexpr int kMaxTimeoutSeconds = 24 * 3600;

const QString kCrLf = u"\r\n"_s;

// A failure of one fetch step, with the text that goes after "詳細：".
struct FetchFailure {
    QString message;
};

QString DownloadError(const TzelkYpItem& yp, const QString& detail) {
    return RedactUrlCredentials(yp.Url) + kCrLf + u"ダウンロードエラー"_s + kCrLf + u"詳細："_s +
           detail;
}

// Sleeps in small steps, so a stop request is seen at once.
void SleepUnlessStopped(int ms, const std::atomic<bool>& stop) {
    for (int left = ms; left > 0 && !stop; left -= 20)
        QThread::msleep(std::min(left, 20));
}

QString ReplaceIgnoringCase(QString text, const QString& what, const QString& with) {
    return text.replace(what, with, Qt::CaseInsensitive);
}

// Markup as the first thing of an answer (a login or error page, a URL
// that is no index).
bool StartsWithMarkup(QStringView text) {
    for (const QChar c : text)
        if (!c.isSpace()) return c == u'<';
    return false;
}

// Whatever the worker is still to hold of a run goes when the run ends on
// its thread: the script engine lives and dies there.
struct EndOfBody {
    TzelkNetRun& run;
    ~EndOfBody();
};

}  // namespace

EndOfBody::~EndOfBody() {
    run.script.reset();
}

// ---- The engine

TzelkNet::TzelkNet(TzelkSetting& setting, TzelkNetOptions options)
    : setting_(setting),
      options_(std::move(options)),
      httpSetup_(std::make_unique<HttpSettings>()),
      http_(std::make_unique<HttpClient>()),
      anchor_(std::make_unique<QObject>()),
      worker_(std::make_unique<ExclusiveWorker>()) {
    if (!options_.Clock) options_.Clock = Now;
    if (!options_.FileExists)
        options_.FileExists = [](const QString& f) { return QFileInfo(f).isFile(); };
    SetupHTTP();
}

TzelkNet::~TzelkNet() {
    worker_.reset();  // stops the run, aborts its transfer, joins
    run_.reset();
    retired_.reset();
    for (TzelkYpItem* yp : setting_.YpList.Items())
        yp->PCRawHandle.reset();
}

bool TzelkNet::Running() const {
    return worker_->Running();
}

void TzelkNet::Reload() {
    const TProfileIniFile ini(setting_.IniFileName());
    PCRawCreateTimer =
        std::clamp(ini.ReadInteger(u"PCRAW"_s, u"CreateTimer"_s, 1000), 0, kMaxCreateTimerMs);
    FirstPassDone = false;
    ++generation_;
    SetupHTTP();
}

void TzelkNet::SetupHTTP() {
    HttpSettings& s = *httpSetup_;
    SetFetchHeaders(s);
    const int seconds = StrToIntDef(setting_.Timeout.trimmed(), 60);
    s.readTimeoutMs = std::clamp(seconds, 0, kMaxTimeoutSeconds) * 1000;
    s.requestLimitMs = options_.RequestLimitMs;
    if (setting_.Protocol == 0) s.version = HttpVersion::Http10;
    if (setting_.Protocol == 1) s.version = HttpVersion::Http11;
    s.followRedirects = true;

    s.proxyHost.clear();
    s.proxyPort = 0;
    // "http://host:port/" is read as host:port.
    QString proxy = setting_.Proxy.trimmed();
    proxy = proxy.mid(UrlAfterScheme(proxy));
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0) proxy.truncate(slash);
    // A matcher of its own: the engine's belongs to the worker.
    VBRegExp re;
    re.Global = true;
    re.IgnoreCase = true;
    re.MultiLine = false;
    re.Pattern = u"([^:]+):([0-9]+)"_s;
    if (const auto m = re.ExecuteOnce(proxy); m && m->SubMatches.size() >= 2) {
        const int port = StrToIntDef(m->SubMatches[1], 0);
        if (port >= 1 && port <= 65535) {
            s.proxyHost = m->SubMatches[0];
            s.proxyPort = port;
        }
    }
}

void TzelkNet::Start() {
    ExclusiveWorker::Job job;
    job.begin = [this] { JvThreadBegin(); };
    job.body = [this](const StopFlag& stop) { JvThreadExecute(stop); };
    job.finish = [this] { JvThreadFinish(); };
    if (setting_.ZELKThread != 0)
        job.niceValue = TzelkSetting::NiceValueOf(setting_.ZELKThread).value_or(0);
    worker_->Start(std::move(job));
}

void TzelkNet::JvThreadBegin() {
    SetupHTTP();
    auto run = std::make_unique<TzelkNetRun>();
    run->favorites.Assign(setting_.FavoriteList);
    run->ptn2ch = setting_.Ptn2ch;
    run->rankUpOrDown2None = setting_.RankUpOrDown2None;
    run->logRankUp = setting_.LogRankUp;
    run->logRangeHour = setting_.LogRangeHour;
    run->localChInfo = setting_.LocalChInfo;
    run->localChInfoAddr = setting_.LocalChInfoAddr;
    run->visit = setting_.Visit;
    run->proxy = setting_.Proxy;
    run->timeout = setting_.Timeout;
    run->unique = setting_.Unique;
    run->firstPassDone = FirstPassDone;
    run->manual = Manual;
    run->canDMS = CanDMS;
    run->pcrawCreateTimer = PCRawCreateTimer;
    run->generation = generation_;
    run->relayList.Assign(RelayList);  // the last known state, kept when the relay is silent
    run->merged.Unique = run->mergedLog.Unique = setting_.Unique;
    // The lists filter by the setting as it is now.
    ChList.Unique = setting_.Unique;
    ChListLog.Unique = setting_.Unique;
    run->directories.reserve(static_cast<size_t>(setting_.YpList.GetCount()));
    for (TzelkYpItem* yp : setting_.YpList.Items()) {
        yp->SetUnique(setting_.Unique);
        auto copy = std::make_unique<TzelkYpItem>();
        copy->AssignSettings(*yp);
        copy->ChList.MoveFrom(yp->ChList);
        copy->ChListPrev.MoveFrom(yp->ChListPrev);
        copy->ChListLog.MoveFrom(yp->ChListLog);
        run->directories.push_back({yp, std::move(copy)});
    }
    if (retired_) {
        run->text = std::move(retired_->text);
        run->plan = std::move(retired_->plan);
    }
    run->retired = std::move(retired_);
    if (OnPrepare) run->prepare = OnPrepare(this);
    http_->Settings() = *httpSetup_;
    run_ = std::move(run);
}

void TzelkNet::postError(const QString& text) {
    QMetaObject::invokeMethod(
        anchor_.get(),
        [this, text] {
            try {
                if (OnError) OnError(this, text);
            } catch (...) {
                qWarning("refresh: OnError failed");
            }
        },
        Qt::QueuedConnection);
}

bool TzelkNet::dueForFetch(const TzelkNetRun& run, const TzelkYpItem& yp, TDateTime now) const {
    if (!run.firstPassDone || run.manual) return true;
    if (!(now < yp.LastUpdate + kDueInterval)) return true;
    // A healthy PCRaw stream is read on every run.
    return yp.PCRawHandle && yp.PCRawHandle->GetLastError() == 0;
}

void TzelkNet::JvThreadExecute(const StopFlag& stop) {
    TzelkNetRun& run = *run_;
    const EndOfBody end{run};
    run.stop = &stop;
    run.retired.reset();
    http_->SetStopFlag(&stop);
    FetchRelayStatus(run);
    for (TzelkNetRun::Directory& d : run.directories) {
        if (stop) return;
        TzelkYpItem& yp = *d.yp;
        run.scriptStdout.clear();
        run.scriptStderr.clear();
        if (!yp.Enabled) {
            yp.ChList.Clear();
            continue;
        }
        // Whatever goes wrong with one directory becomes its error text; the
        // run goes on with the next one.
        try {
            if (dueForFetch(run, yp, options_.Clock())) {
                const QString error = FetchYp(run, yp);
                if (error.isEmpty())
                    yp.LastUpdate = options_.Clock();
                else
                    postError(error);
            }
        } catch (const std::exception& e) {
            postError(DownloadError(yp, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            postError(DownloadError(yp, u"unknown error"_s));
        }
        try {
            UpdateRanks(run, yp);
            MergeRelayStatus(run, yp);
            markVisited(run, yp);
        } catch (const std::exception& e) {
            postError(DownloadError(yp, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            postError(DownloadError(yp, u"unknown error"_s));
        }
    }
    mergeInto(run);
    run.completed = true;
    // The previous lists and this run's scratch are freed by now.
    ReturnFreedHeapBeyondReuse();
}

void TzelkNet::mergeInto(TzelkNetRun& run) {
    std::vector<const TzelkDataList*> current, ended;
    for (const TzelkNetRun::Directory& d : run.directories) {
        current.push_back(&d.yp->ChList);
        ended.push_back(&d.yp->ChListLog);
    }
    run.merged.AddFromEach(current);
    run.mergedLog.AddFromEach(ended);
    run.mergedReady = true;
    if (!run.prepare || *run.stop) return;
    // The window makes it again on its own thread when this fails.
    try {
        run.prepared = run.prepare(run.merged, run.mergedLog);
    } catch (const std::exception& e) {
        qWarning("refresh: preparing the lists failed: %s", e.what());
    } catch (...) {
        qWarning("refresh: preparing the lists failed");
    }
    run.prepare = nullptr;  // what it holds is freed here, off the main thread
}

void TzelkNet::JvThreadFinish() {
    if (!run_) return;
    std::unique_ptr<TzelkNetRun> run = std::move(run_);
    TzelkYpList& list = setting_.YpList;
    const int count = list.GetCount();

    // Unchanged when the settings were not loaded again and the directories
    // are the ones the run began with.
    bool unchanged =
        run->generation == generation_ && static_cast<size_t>(count) == run->directories.size();
    for (int i = 0; unchanged && i < count; ++i) {
        const TzelkNetRun::Directory& d = run->directories[static_cast<size_t>(i)];
        unchanged = list.GetItem(i) == d.source && list.GetItem(i)->Url == d.yp->Url;
    }

    std::vector<bool> taken(static_cast<size_t>(count), false);
    for (size_t j = 0; j < run->directories.size(); ++j) {
        TzelkYpItem& result = *run->directories[j].yp;
        int target = unchanged ? static_cast<int>(j) : -1;
        if (target < 0) {
            // The same object first, else the first one with the same URL.
            const int same = list.IndexOf(run->directories[j].source);
            if (same >= 0 && !taken[static_cast<size_t>(same)] &&
                list.GetItem(same)->Url == result.Url)
                target = same;
            for (int i = 0; target < 0 && i < count; ++i)
                if (!taken[static_cast<size_t>(i)] && list.GetItem(i)->Url == result.Url)
                    target = i;
        }
        if (target < 0) continue;  // the directory is gone; its lists go with the run
        taken[static_cast<size_t>(target)] = true;
        TzelkYpItem& yp = *list.GetItem(target);
        const bool reloaded = run->generation != generation_ || &yp != run->directories[j].source;
        // After a settings load a directory keeps what a load carries over
        // (Load): its current list, PCRaw stream and last fetch time.
        yp.ChList.MoveFrom(result.ChList);
        yp.PCRawHandle = result.PCRawHandle;
        yp.PCRawUpdateTime = result.PCRawUpdateTime;
        yp.LastUpdate = result.LastUpdate;
        if (reloaded) continue;
        yp.ChListPrev.MoveFrom(result.ChListPrev);
        yp.ChListLog.MoveFrom(result.ChListLog);
        yp.PCRawLastError = result.PCRawLastError;
        yp.UpdateCount = result.UpdateCount;
    }

    Prepared.reset();
    if (unchanged && run->mergedReady) {
        Prepared = std::move(run->prepared);
        // The old merged lists leave with the run and are freed off this thread.
        TzelkChList oldList, oldLog;
        oldList.MoveFrom(ChList);
        oldLog.MoveFrom(ChListLog);
        ChList.MoveFrom(run->merged);
        ChListLog.MoveFrom(run->mergedLog);
        run->merged.MoveFrom(oldList);
        run->mergedLog.MoveFrom(oldLog);
    } else {
        // The windows still show the old channels until they refill: those
        // leave with the run too, never freed here.
        TzelkChList oldList, oldLog;
        oldList.MoveFrom(ChList);
        oldLog.MoveFrom(ChListLog);
        std::vector<const TzelkDataList*> current, ended;
        for (const TzelkYpItem* yp : list.Items()) {
            current.push_back(&yp->ChList);
            ended.push_back(&yp->ChListLog);
        }
        ChList.AddFromEach(current);
        ChListLog.AddFromEach(ended);
        run->merged.MoveFrom(oldList);
        run->mergedLog.MoveFrom(oldLog);
    }
    RelayList.MoveFrom(run->relayList);
    ScriptStdout = run->scriptStdout;
    ScriptStderr = run->scriptStderr;
    ChList.LastUpdate = options_.Clock();
    if (run->completed && run->generation == generation_) FirstPassDone = true;
    retired_ = std::move(run);

    // Nothing may keep the owner's completion handler from running: it
    // clears the main window's busy state.
    const auto guarded = [](const char* what, const auto& call) {
        try {
            call();
        } catch (const std::exception& e) {
            qWarning("refresh: %s failed: %s", what, e.what());
        } catch (...) {
            qWarning("refresh: %s failed", what);
        }
    };
    if (const QString escaped = worker_->BodyError(); !escaped.isEmpty() && OnError)
        guarded("OnError", [&] { OnError(this, escaped); });
    if (OnSuccess) guarded("OnSuccess", [&] { OnSuccess(this); });
    if (OnComplate) guarded("OnComplate", [&] { OnComplate(this); });
}

// ---- One directory

bool TzelkNet::readPCRaw(TzelkYpItem& yp, QByteArray& data) {
    if (!yp.PCRawHandle) return false;
    yp.PCRawLastError = yp.PCRawHandle->GetLastError();
    if (yp.PCRawLastError < 0) {
        yp.PCRawHandle.reset();  // a dead stream is closed
        return false;
    }
    if (yp.PCRawHandle->GetUpdateTime() == yp.PCRawUpdateTime) return false;
    std::optional<QByteArray> streamData = yp.PCRawHandle->GetData();
    if (!streamData) return false;
    data = std::move(*streamData);
    if (const qsizetype nul = data.indexOf('\0'); nul >= 0) data.truncate(nul);
    return true;
}

void TzelkNet::openPCRaw(TzelkNetRun& run, TzelkYpItem& yp) {
    if (!options_.PCRaw || !options_.PCRaw->Loaded() || yp.PCRawChName.isEmpty()) return;
    VBRegExp& re = run.regExp;
    re.Global = true;
    re.IgnoreCase = true;
    re.MultiLine = false;
    re.Pattern = yp.PCRawChName;
    // The directory's own index channel: the last one listed that qualifies.
    for (int i = yp.ChList.GetCount() - 1; i >= 0; --i) {
        const TzelkChItem* c = yp.ChList.GetItem(i);
        if (c->ChType.toLower() != u"raw"_s || !c->Genre.isEmpty() || !re.Test(c->Name)) continue;
        if (!yp.PCRawChIP.isEmpty() && !c->StreamURL.contains(yp.PCRawChIP)) continue;
        QString url = ReplaceIgnoringCase(c->StreamURL, u"localhost"_s, u"127.0.0.1"_s);
        url = ReplaceIgnoringCase(url, u"/pls/"_s, u"/stream/"_s);
        yp.PCRawHandle = options_.PCRaw->Create(url.toUtf8());
        if (yp.PCRawHandle) yp.PCRawUpdateTime = yp.PCRawHandle->GetUpdateTime();
        SleepUnlessStopped(run.pcrawCreateTimer, *run.stop);
        return;
    }
}

namespace {

bool ScriptStdin(QStringList& lines, QString& text, int count, bool lineWanted) {
    if (lines.isEmpty()) return false;
    if (lineWanted) {
        text = lines.takeFirst();
        return true;
    }
    QString all;
    for (const QString& line : std::as_const(lines))
        all += line + kCrLf;
    if (count <= 0) {
        text = all;
        lines.clear();
    } else {
        text = all.left(count);
        lines = SplitTextLines(QStringView(all).mid(count));
    }
    return true;
}

}  // namespace

QString TzelkNet::runScript(TzelkNetRun& run, TzelkYpItem& yp) {
    const StopFlag& stop = *run.stop;
    struct ClearStdin {
        QStringList& lines;
        ~ClearStdin() { lines.clear(); }
    } clearStdin{run.scriptStdin};

    if (!run.script) run.script = options_.Script();
    if (!run.script) throw FetchFailure{u"スクリプトコンパイルエラー"_s};
    TzelkScriptEngine& engine = *run.script;
    while (engine.Running() && !stop)
        QThread::msleep(kScriptPollMs);
    if (!engine.Compile(yp.Script)) throw FetchFailure{u"スクリプトコンパイルエラー"_s};
    // Scripts build their requests on this URL as the fetch does.
    const QString site = EmptyPathAsRoot(yp.Url);
    const QStringList arguments = {
        site,        yp.Host,   yp.Bitrate,
        yp.ChType,   u"True"_s, run.proxy,
        run.timeout, yp.Title,  run.scriptStdin.isEmpty() ? u"False"_s : u"True"_s,
    };
    TzelkScriptEngine::Io io;
    io.Stdout = [&run](const QString& t) { run.scriptStdout += t; };
    io.Stderr = [&run](const QString& t) { run.scriptStderr += t; };
    io.Stdin = [&run](QString& text, int count, bool lineWanted) {
        return ScriptStdin(run.scriptStdin, text, count, lineWanted);
    };
    engine.Run(arguments, io, stop);
    while (engine.Running() && !stop)
        QThread::msleep(kScriptPollMs);
    if (!run.scriptStderr.isEmpty()) throw FetchFailure{run.scriptStderr};
    return run.scriptStdout;
}

QString TzelkNet::FetchYp(TzelkNetRun& run, TzelkYpItem& yp) {
    QString error;
    http_->Settings().referer.clear();
    try {
        QByteArray streamData;
        const bool fromStream = readPCRaw(yp, streamData);
        const bool scripted =
            run.canDMS && options_.Script && !yp.Script.isEmpty() && options_.FileExists(yp.Script);
        // A script's output is text already; bytes from the stream or the
        // network are decoded by the directory's encoding flag.
        QString& text = run.text;
        bool markupCounts = false;  // an HTTP answer of markup without index lines fails
        if (fromStream && scripted) {
            run.scriptStdin = SplitIndexLines(DecodeIndexText(yp, streamData));
            text = runScript(run, yp);
        } else if (fromStream) {
            DecodeIndexText(yp, streamData, text);
        } else if (scripted) {
            text = runScript(run, yp);
        } else {
            // The host as the tip of a stream URL is: nothing in it adds a field.
            const HttpResult r = http_->Get(EmptyPathAsRoot(yp.Url) + u"index.txt?host="_s +
                                            PercentEncode(yp.Host, kIndexTipKeeps));
            if (!r.Ok()) throw FetchFailure{r.error};
            DecodeIndexText(yp, r.body, text);
            markupCounts = StartsWithMarkup(text);
        }

        // A failed directory keeps its channels: the old list is put back.
        TzelkChList old;
        old.MoveFrom(yp.ChList);
        int indexLines = 0;
        const QString parseError =
            ParseIndexTxt(yp, text, run.regExp, options_.Clock(), &indexLines);
        if (!parseError.isEmpty() || (markupCounts && indexLines == 0)) {
            yp.ChList.MoveFrom(old);
            if (!parseError.isEmpty()) return RedactUrlCredentials(yp.Url) + kCrLf + parseError;
            throw FetchFailure{u"the answer is not a channel list"_s};
        }
        old.Clear();
        yp.ChList.Loaded = true;
        ++yp.UpdateCount;
    } catch (const FetchFailure& f) {
        error = DownloadError(yp, f.message);
    } catch (const std::exception& e) {
        error = DownloadError(yp, QString::fromLocal8Bit(e.what()));
    }
    if (!error.isEmpty()) {
        // The next try starts with a fresh client, set up as this one was.
        try {
            HttpSettings settings = http_->Settings();
            http_ = std::make_unique<HttpClient>();
            http_->Settings() = std::move(settings);
            http_->SetStopFlag(run.stop);
        } catch (...) {
        }
        return error;
    }
    if (!yp.PCRawHandle) openPCRaw(run, yp);
    return {};
}
