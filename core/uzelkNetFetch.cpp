// The fetch engine's run: the worker's steps, the due rule and the sources
// of a directory's index text (PCRaw stream, directory script, HTTP).
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <exception>

#include "core/uzelkConfig.h"
#include "core/uzelkNet.h"
#include "platform/ExclusiveWorker.h"
#include "platform/HttpClient.h"
#include "platform/ProfileIniFile.h"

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

}  // namespace

TzelkNet::TzelkNet(TzelkSetting& setting, TzelkNetOptions options)
    : setting_(setting),
      options_(std::move(options)),
      anchor_(std::make_unique<QObject>()),
      worker_(std::make_unique<ExclusiveWorker>()) {
    if (!options_.Clock) options_.Clock = Now;
    if (!options_.FileExists)
        options_.FileExists = [](const QString& f) { return QFileInfo(f).isFile(); };
    newHttpClient();
}

TzelkNet::~TzelkNet() {
    worker_.reset();  // stops the run, aborts its transfer, joins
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
    SetupHTTP();
}

void TzelkNet::newHttpClient() {
    http_ = std::make_unique<HttpClient>();
    if (stop_) http_->SetStopFlag(stop_);
    SetupHTTP();
}

void TzelkNet::SetupHTTP() {
    HttpSettings& s = http_->Settings();
    SetFetchHeaders(s);
    const int seconds = StrToIntDef(setting_.Timeout.trimmed(), 60);
    s.readTimeoutMs = std::clamp(seconds, 0, kMaxTimeoutSeconds) * 1000;
    if (setting_.Protocol == 0) s.version = HttpVersion::Http10;
    if (setting_.Protocol == 1) s.version = HttpVersion::Http11;
    s.followRedirects = true;

    s.proxyHost.clear();
    s.proxyPort = 0;
    // "http://host:port/" is read as host:port.
    QString proxy = setting_.Proxy.trimmed();
    if (const qsizetype scheme = proxy.indexOf(u"://"); scheme >= 0) proxy = proxy.mid(scheme + 3);
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0) proxy.truncate(slash);
    RegExp.Global = true;
    RegExp.IgnoreCase = true;
    RegExp.MultiLine = false;
    RegExp.Pattern = u"([^:]+):([0-9]+)"_s;
    if (const auto m = RegExp.ExecuteOnce(proxy); m && m->SubMatches.size() >= 2) {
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
    // The lists filter by the setting as it is now.
    for (TzelkYpItem* yp : setting_.YpList.Items())
        yp->SetUnique(setting_.Unique);
    ChList.Unique = setting_.Unique;
    ChListLog.Unique = setting_.Unique;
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

bool TzelkNet::dueForFetch(TzelkYpItem& yp, TDateTime now) {
    if (!FirstPassDone || Manual) return true;
    if (!(now < yp.LastUpdate + kDueInterval)) return true;
    // A healthy PCRaw stream is read on every run.
    return yp.PCRawHandle && yp.PCRawHandle->GetLastError() == 0;
}

void TzelkNet::JvThreadExecute(const StopFlag& stop) {
    stop_ = &stop;
    http_->SetStopFlag(&stop);
    runCompleted_ = false;
    FetchRelayStatus();
    for (TzelkYpItem* yp : setting_.YpList.Items()) {
        if (stop) return;
        ScriptStdout.clear();
        ScriptStderr.clear();
        if (!yp->Enabled) {
            yp->ChList.Clear();
            continue;
        }
        // Whatever goes wrong with one directory becomes its error text; the
        // run goes on with the next one.
        try {
            if (dueForFetch(*yp, options_.Clock())) {
                QString error;
                FetchYp(*yp, error, stop);
                if (error.isEmpty())
                    yp->LastUpdate = options_.Clock();
                else
                    postError(error);
            }
        } catch (const std::exception& e) {
            postError(DownloadError(*yp, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            postError(DownloadError(*yp, u"unknown error"_s));
        }
        try {
            UpdateRanks(*yp);
            MergeRelayStatus(*yp);
            MarkVisited(*yp);
        } catch (const std::exception& e) {
            postError(DownloadError(*yp, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            postError(DownloadError(*yp, u"unknown error"_s));
        }
    }
    runCompleted_ = true;
}

void TzelkNet::JvThreadFinish() {
    ChList.Clear();
    ChListLog.Clear();
    std::vector<const TzelkDataList*> current, ended;
    for (const TzelkYpItem* yp : setting_.YpList.Items()) {
        current.push_back(&yp->ChList);
        ended.push_back(&yp->ChListLog);
    }
    ChList.AddFromEach(current);
    ChListLog.AddFromEach(ended);
    ChList.LastUpdate = options_.Clock();
    if (runCompleted_) FirstPassDone = true;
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
    data = yp.PCRawHandle->GetData();
    if (const qsizetype nul = data.indexOf('\0'); nul >= 0) data.truncate(nul);
    return true;
}

void TzelkNet::openPCRaw(TzelkYpItem& yp, const StopFlag& stop) {
    if (!options_.PCRaw || !options_.PCRaw->Loaded() || yp.PCRawChName.isEmpty()) return;
    RegExp.Global = true;
    RegExp.IgnoreCase = true;
    RegExp.MultiLine = false;
    RegExp.Pattern = yp.PCRawChName;
    // The directory's own index channel: the last one listed that qualifies.
    for (int i = yp.ChList.GetCount() - 1; i >= 0; --i) {
        const TzelkChItem* c = yp.ChList.GetItem(i);
        if (c->ChType.toLower() != u"raw"_s || !c->Genre.isEmpty() || !RegExp.Test(c->Name))
            continue;
        if (!yp.PCRawChIP.isEmpty() && !c->StreamURL.contains(yp.PCRawChIP)) continue;
        QString url = ReplaceIgnoringCase(c->StreamURL, u"localhost"_s, u"127.0.0.1"_s);
        url = ReplaceIgnoringCase(url, u"/pls/"_s, u"/stream/"_s);
        yp.PCRawHandle = options_.PCRaw->Create(url.toUtf8());
        if (yp.PCRawHandle) yp.PCRawUpdateTime = yp.PCRawHandle->GetUpdateTime();
        SleepUnlessStopped(PCRawCreateTimer, stop);
        return;
    }
}

bool TzelkNet::scriptStdin(QString& text, int count, bool lineWanted) {
    if (ScriptStdin.isEmpty()) return false;
    if (lineWanted) {
        text = ScriptStdin.takeFirst();
        return true;
    }
    QString all;
    for (const QString& line : std::as_const(ScriptStdin))
        all += line + kCrLf;
    if (count <= 0) {
        text = all;
        ScriptStdin.clear();
    } else {
        text = all.left(count);
        ScriptStdin = SplitIndexLines(all.mid(count));
    }
    return true;
}

QString TzelkNet::runScript(TzelkYpItem& yp, const StopFlag& stop) {
    TzelkScriptEngine& engine = *options_.Script;
    struct ClearStdin {
        QStringList& lines;
        ~ClearStdin() { lines.clear(); }
    } clearStdin{ScriptStdin};

    while (engine.Running() && !stop)
        QThread::msleep(kScriptPollMs);
    if (!engine.Compile(yp.Script)) throw FetchFailure{u"スクリプトコンパイルエラー"_s};
    const QStringList arguments = {
        yp.Url,           yp.Host,   yp.Bitrate,
        yp.ChType,        u"True"_s, setting_.Proxy,
        setting_.Timeout, yp.Title,  ScriptStdin.isEmpty() ? u"False"_s : u"True"_s,
    };
    TzelkScriptEngine::Io io;
    io.Stdout = [this](const QString& t) { ScriptStdout += t; };
    io.Stderr = [this](const QString& t) { ScriptStderr += t; };
    io.Stdin = [this](QString& text, int count, bool lineWanted) {
        return scriptStdin(text, count, lineWanted);
    };
    engine.Run(arguments, io, stop);
    while (engine.Running() && !stop)
        QThread::msleep(kScriptPollMs);
    if (!ScriptStderr.isEmpty()) throw FetchFailure{ScriptStderr};
    return ScriptStdout;
}

void TzelkNet::FetchYp(TzelkYpItem& yp, QString& error, const StopFlag& stop) {
    error.clear();
    http_->Settings().referer.clear();
    try {
        QByteArray streamData;
        const bool fromStream = readPCRaw(yp, streamData);
        const bool scripted =
            CanDMS && options_.Script && !yp.Script.isEmpty() && options_.FileExists(yp.Script);
        // A script's output is text already; bytes from the stream or the
        // network are decoded by the directory's encoding flag.
        QString text;
        if (fromStream && scripted) {
            ScriptStdin = SplitIndexLines(DecodeIndexText(yp, streamData));
            text = runScript(yp, stop);
        } else if (fromStream) {
            text = DecodeIndexText(yp, streamData);
        } else if (scripted) {
            text = runScript(yp, stop);
        } else {
            const HttpResult r = http_->Get(yp.Url + u"index.txt?host="_s + yp.Host);
            if (!r.Ok()) throw FetchFailure{r.error};
            text = DecodeIndexText(yp, r.body);
        }

        const QStringList lines = SplitIndexLines(text);
        // A type pattern that cannot be used fails the directory, which keeps
        // its channels: checked on no lines first, so the list is untouched.
        QString parseError = ParseIndexTxt(yp, {}, RegExp, options_.Clock());
        if (parseError.isEmpty()) {
            yp.ChList.Clear();
            parseError = ParseIndexTxt(yp, lines, RegExp, options_.Clock());
        }
        if (!parseError.isEmpty()) {
            error = RedactUrlCredentials(yp.Url) + kCrLf + parseError;
            return;
        }
        yp.ChList.Loaded = true;
        ++yp.UpdateCount;
    } catch (const FetchFailure& f) {
        error = DownloadError(yp, f.message);
    } catch (const std::exception& e) {
        error = DownloadError(yp, QString::fromLocal8Bit(e.what()));
    }
    if (!error.isEmpty()) {
        // The next try starts with a fresh client.
        try {
            newHttpClient();
        } catch (...) {
        }
        return;
    }
    if (!yp.PCRawHandle) openPCRaw(yp, stop);
}
