// The relay commands of the channel menu: stop and bump, sent to the local
// relay by a worker of their own so the window never waits, and the relay's
// information page of a channel.
#pragma once

#include <QString>

#include <functional>

#include "platform/ExclusiveWorker.h"
#include "platform/HttpClient.h"

class TzelkListView;
class TzelkSetting;

class TzelkAdminCmd {
public:
    struct Hooks {
        // Stop and bump off while a command is sent, on again after it
        // while the relay status is read.
        std::function<void(bool)> SetCommandsEnabled;
        // After every command, on the main thread.
        std::function<void()> Finished;
    };

    enum class Command { Stop, Bump };

    TzelkAdminCmd(const TzelkSetting& setting, Hooks hooks);
    // Raises the worker's stop flag: a relay that never answers holds
    // nothing up.
    ~TzelkAdminCmd();
    TzelkAdminCmd(const TzelkAdminCmd&) = delete;
    TzelkAdminCmd& operator=(const TzelkAdminCmd&) = delete;

    // Marks the list's selected channel at once, then sends the command.
    // False when nothing is sent: no selection, no readable relay address,
    // or a command still running (the marks stay even then).
    bool Send(Command command, TzelkListView* view);
    // The relay's information page of the selected channel, given to open.
    void ViewRelayInfo(TzelkListView* view, const std::function<void(const QString&)>& open);

    bool Running() const { return JvThreadAdminCmd.Running(); }

    // The URL of the last command given and the hash of its channel.
    QString FAdminCmdURL;
    QString FAdminCmdItem;

    // Used only by the worker's body while a command runs.
    HttpClient IdHTTPAdminCmd;

private:
    void JvThreadAdminCmdBegin();
    void JvThreadAdminCmdExecute(const QString& url);
    void JvThreadAdminCmdFinish();

    const TzelkSetting& setting_;
    Hooks hooks_;
    ExclusiveWorker JvThreadAdminCmd;  // last member: stopped and joined first
};
