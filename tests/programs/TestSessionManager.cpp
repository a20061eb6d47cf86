/*
 * Runs a small X session manager on a thread of its own. The constructor registers the protocol
 * with libSM once per process, listens on ICE sockets, keeps only their local addresses and starts
 * run(). run() polls a wake pipe, the listeners and the accepted connections, and lets libSM
 * dispatch each message to Callbacks. The test thread and the callbacks share flags under mutex_
 * and signal changes through changed_. SaveYourself only sets saveAsked_ and wakes the thread; the
 * request goes out once a client has registered and its initial save has come back, so the test
 * calls WaitRegistered first.
 */
#include "tests/programs/TestSessionManager.h"

#include <QStringList>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// libSM keeps one registration of the protocol per process; it hands every
// new client to the manager that is listening.
TestSessionManager* current = nullptr;

// Admits every host, so a program that reaches a local socket needs no further authentication.
Bool AnyLocalHost(char*) {
    return True;
}

// ICE's own handlers exit the process on a broken connection.
void IgnoreIoError(IceConn) {}
void IgnoreIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void IgnoreSmsError(SmsConn, Bool, int, unsigned long, int, int, SmPointer) {}

}  // namespace

// Static functions libSM calls on the manager's thread; NewClient gives each of them the manager
// as its SmPointer.
struct TestSessionManager::Callbacks {
    static TestSessionManager& Of(SmPointer data) {
        return *static_cast<TestSessionManager*>(data);
    }

    // Replies to the registration with a fresh client id, then asks at once for a local save
    // without shutdown. That save's done sets initialSaveDone_. client_ is recorded only after
    // both requests have gone out.
    static Status RegisterClient(SmsConn conn, SmPointer data, char*) {
        char* id = SmsGenerateClientID(conn);
        SmsRegisterClientReply(conn, id);
        // The generated id is the caller's to free once the reply has carried it.
        std::free(id);
        // Every new client saves once at once (local state only).
        SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
        std::lock_guard lock(Of(data).mutex_);
        Of(data).client_ = conn;
        Of(data).registered_ = true;
        return 1;
    }
    // Any interaction request is granted at once, so a client never waits on the manager.
    static void InteractRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
    static void InteractDone(SmsConn, SmPointer, Bool) {}
    // Saves the client asks for itself are ignored; only the test starts a save.
    static void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    // Phase 2 is granted at once, so a client that asks for it can still finish its save.
    static void Phase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
    // The first done after connecting answers the initial save and only marks it. A later done
    // counts only if run() has sent the test's request (saveSent_), so a stray answer is not taken
    // for it. On a shutdown save the client is then told to die.
    static void SaveYourselfDone(SmsConn conn, SmPointer data, Bool success) {
        TestSessionManager& m = Of(data);
        std::lock_guard lock(m.mutex_);
        if (!m.initialSaveDone_) {
            m.initialSaveDone_ = true;
        } else if (m.saveSent_) {
            m.saved_ = success;
            if (m.saveShutdown_) SmsDie(conn);
        }
        m.changed_.notify_all();
    }
    // Forgets the client, so run() sends it no further save; a SaveYourself after this waits until
    // its time-out.
    static void CloseConnection(SmsConn conn, SmPointer data, int count, char** reasons) {
        SmFreeReasons(count, reasons);
        SmsCleanUp(conn);
        std::lock_guard lock(Of(data).mutex_);
        Of(data).client_ = nullptr;
    }
    // Properties are not kept: each one and the array holding them are freed here.
    static void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(props[i]);
        std::free(props);
    }
    static void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    // Reports no properties at all.
    static void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

    // Runs for each new connection and binds every callback to current, the one manager listening.
    static Status NewClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
        SmPointer data = current;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        cb->register_client = {RegisterClient, data};
        cb->interact_request = {InteractRequest, data};
        cb->interact_done = {InteractDone, data};
        cb->save_yourself_request = {SaveYourselfRequest, data};
        cb->save_yourself_phase2_request = {Phase2Request, data};
        cb->save_yourself_done = {SaveYourselfDone, data};
        cb->close_connection = {CloseConnection, data};
        cb->set_properties = {SetProperties, data};
        cb->delete_properties = {DeleteProperties, data};
        cb->get_properties = {GetProperties, data};
        return 1;
    }
};

TestSessionManager::TestSessionManager() {
    // The static runs SmsInitialize only once and keeps its result for every later manager. The
    // error handlers are set before any connection exists.
    static const bool initialized = [] {
        IceSetIOErrorHandler(IgnoreIoError);
        IceSetErrorHandler(IgnoreIceError);
        SmsSetErrorHandler(IgnoreSmsError);
        char error[256] = {};
        return SmsInitialize(const_cast<char*>("test"), const_cast<char*>("1"),
                             Callbacks::NewClient, nullptr, AnyLocalHost, sizeof error, error) != 0;
    }();
    // While another manager is live, this one gets no address, because NewClient can route clients
    // to only one manager.
    if (!initialized || current) return;
    IceListenObj* listeners = nullptr;
    char error[256] = {};
    // On failure address_ stays empty, which is how Address() reports that the manager could not
    // listen.
    if (!IceListenForConnections(&count_, &listeners, sizeof error, error)) return;
    listeners_ = listeners;
    // Only the local sockets are handed to the program.
    QStringList local;
    for (int i = 0; i < count_; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AnyLocalHost);
        char* id = IceGetListenConnectionString(listeners[i]);
        const QString address = QString::fromLocal8Bit(id);
        std::free(id);
        // For example, "local/host:/tmp/.ICE-unix/123" is kept, while a "tcp/host:port" address is
        // not.
        if (address.startsWith(u"local/") || address.startsWith(u"unix/")) local << address;
    }
    // The pipe is non-blocking, so wake() never blocks and run() can drain it. If it cannot be
    // made, address_ stays empty and no thread starts.
    if (local.isEmpty() || ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    address_ = local.join(u',');
    current = this;
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock, then the thread is woken, so poll returns at once instead of
// after up to a second.
TestSessionManager::~TestSessionManager() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }
    // The listeners are freed only after the thread that polls them has been joined.
    if (listeners_) IceFreeListenObjs(count_, static_cast<IceListenObj*>(listeners_));
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
    if (current == this) current = nullptr;
}

// One byte in the pipe makes the poll in run() return, so the loop rechecks stopping_ and
// saveAsked_.
void TestSessionManager::wake() {
    const char byte = 1;
    (void)!::write(wakeFds_[1], &byte, 1);
}

void TestSessionManager::run() {
    auto* listeners = static_cast<IceListenObj*>(listeners_);
    std::vector<IceConn> connections;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // The test's request is sent from this thread, which owns the connections, and only
            // after the initial save's done. That way its done cannot be mistaken for the initial
            // one.
            if (saveAsked_ && client_ && initialSaveDone_) {
                saveAsked_ = false;
                saveSent_ = true;
                SmsSaveYourself(static_cast<SmsConn>(client_), SmSaveBoth,
                                saveShutdown_ ? True : False, SmInteractStyleNone, False);
            }
        }
        // Index 0 is the wake pipe, 1 to count_ are the listeners, and the connections follow in
        // order. The list is rebuilt on every pass because connections come and go.
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}};
        for (int i = 0; i < count_; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn c : connections)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        // The one-second time-out bounds how long a flag change can go unseen; a failed poll, such
        // as one interrupted by a signal, simply goes round again.
        if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
        if (fds[0].revents & POLLIN) {
            char bytes[16];
            // Reads until the pipe is empty, so several wakes cost one pass.
            while (::read(wakeFds_[0], bytes, sizeof bytes) > 0) {
            }
        }
        for (int i = 0; i < count_; ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn c = IceAcceptConnection(listeners[i], &status);
            if (!c) continue;
            IceConnectStatus cs;
            // The handshake is completed here, blocking this thread; only accepted connections are
            // polled afterwards.
            while ((cs = IceConnectionStatus(c)) == IceConnectPending)
                IceProcessMessages(c, nullptr, nullptr);
            if (cs == IceConnectAccepted)
                connections.push_back(c);
            else
                IceCloseConnection(c);
        }
        for (std::size_t j = 0; j < connections.size(); ++j) {
            // POLLHUP is included so that a closed peer is processed and reports its I/O error.
            if (!(fds[1 + count_ + j].revents & (POLLIN | POLLHUP))) continue;
            // A broken connection is closed without shutdown negotiation. The loop then breaks
            // because the erase shifts the link between connections and fds indices; the rest are
            // served on the next pass.
            if (IceProcessMessages(connections[j], nullptr, nullptr) == IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(connections[j], False);
                IceCloseConnection(connections[j]);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(j));
                std::lock_guard lock(mutex_);
                client_ = nullptr;
                break;
            }
        }
    }
    // On stopping, the connections still open are closed without negotiation.
    for (IceConn c : connections) {
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
    }
}

// True once a client has registered and its initial save's done has arrived; false on time-out.
bool TestSessionManager::WaitRegistered(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return registered_ && initialSaveDone_; });
}

// Clears the earlier answer so it cannot satisfy this wait. The result is the success flag the
// client sent with its done, so it is false both when the client reports failure and when it does
// not answer in time.
bool TestSessionManager::SaveYourself(bool shutdown, int timeoutMs) {
    {
        std::lock_guard lock(mutex_);
        saveAsked_ = true;
        saveShutdown_ = shutdown;
        saveSent_ = false;
        saved_ = false;
    }
    wake();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return saved_; });
}
