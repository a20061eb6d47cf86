/*
 * Sends stop and bump commands for the list's selected channel to the local relay on a worker
 * thread, and opens the relay's page for a channel. Send marks the channel in the list model at
 * once, builds the URL from the relay address in the settings, and starts a job whose begin hook
 * turns the commands off, whose body fetches the URL and whose finish hook turns them back on and
 * reports completion. The HTTP client watches the worker's stop flag, which the destructor raises.
 */
#include "browser/uzelkAdminCmd.h"

#include "browser/uzelkListView.h"
#include "core/uzelkConfig.h"
#include "core/uzelkRelay.h"

using namespace Qt::Literals::StringLiterals;

TzelkAdminCmd::TzelkAdminCmd(const TzelkSetting& setting, Hooks hooks)
    : setting_(setting), hooks_(std::move(hooks)) {
    // Redirects are not followed; the accept and agent headers are fixed values.
    HttpSettings& s = IdHTTPAdminCmd.Settings();
    s.followRedirects = false;
    s.accept = u"text/html, */*"_s;
    s.userAgent = u"Mozilla/3.0 (compatible; Indy Library)"_s;
    // Bounds of our own, so a hung relay cannot hold the worker.
    s.connectTimeoutMs = 5000;
    s.readTimeoutMs = 10000;
    // The client shares the worker's stop flag, so stopping the worker reaches a request in
    // progress.
    IdHTTPAdminCmd.SetStopFlag(&JvThreadAdminCmd.Stopping());
}

TzelkAdminCmd::~TzelkAdminCmd() {
    JvThreadAdminCmd.Stop();
}

bool TzelkAdminCmd::Send(Command command, TzelkListView* view) {
    try {
        if (!view) return false;
        const int row = view->SelectedRow();
        TzelkChItem* channel = view->Model().Channel(row);
        if (!channel) return false;
        // The item hash and the mark are set before the relay address is checked, so a send that
        // fails afterwards still leaves the channel marked and FAdminCmdItem set.
        FAdminCmdItem = channel->Hash;
        const bool bump = command == Command::Bump;
        channel->LocalStatus = bump ? u"CONNECT"_s : QString();
        // A bump shows the channel as relaying with local status CONNECT; a stop clears both.
        channel->Rank = bump ? rkRelaying : rkNone;
        view->Model().ChannelChanged(row);

        const auto relay = RelayAddressOf(setting_.LocalChInfoAddr);
        if (!relay) return false;
        FAdminCmdURL =
            bump ? RelayBumpURL(*relay, channel->Hash) : RelayStopURL(*relay, channel->Hash);

        ExclusiveWorker::Job job;
        job.begin = [this] { JvThreadAdminCmdBegin(); };
        // The URL is captured by value, so a later Send that changes FAdminCmdURL does not alter
        // the URL of a job already started.
        job.body = [this, url = FAdminCmdURL](const ExclusiveWorker::StopFlag&) {
            JvThreadAdminCmdExecute(url);
        };
        job.finish = [this] { JvThreadAdminCmdFinish(); };
        return JvThreadAdminCmd.Start(std::move(job));
    } catch (...) {
        return false;
    }
}

void TzelkAdminCmd::ViewRelayInfo(TzelkListView* view,
                                  const std::function<void(const QString&)>& open) {
    try {
        const TzelkChItem* channel = view ? view->SelectedChannel() : nullptr;
        if (!channel || !open) return;
        if (const auto relay = RelayAddressOf(setting_.LocalChInfoAddr))
            open(RelayInfoURL(*relay, channel->Hash));
    } catch (...) {
    }
}

void TzelkAdminCmd::JvThreadAdminCmdBegin() {
    if (hooks_.SetCommandsEnabled) hooks_.SetCommandsEnabled(false);
}

void TzelkAdminCmd::JvThreadAdminCmdExecute(const QString& url) {
    // The answer and every failure are of no interest: the next refresh
    // shows what the relay made of the command.
    (void)IdHTTPAdminCmd.Get(url);
}

void TzelkAdminCmd::JvThreadAdminCmdFinish() {
    // Commands come back on only while local channel info is on; Finished is called either way.
    if (setting_.LocalChInfo && hooks_.SetCommandsEnabled) hooks_.SetCommandsEnabled(true);
    if (hooks_.Finished) hooks_.Finished();
}
