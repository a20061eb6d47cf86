// Every connection of the web engine goes through a proxy of the program's
// own, which makes none to a relay of any page of the view: the engine
// follows a resource's redirect on the network before the view is asked.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/uzelkRelay.h"
#include "platform/ConnectGuardProxy.h"

class TzelkEngineGuard {
public:
    explicit TzelkEngineGuard(
        ConnectGuardProxy::Resolver resolver = ConnectGuardProxy::SystemResolver);

    // Listens on 127.0.0.1; false when it has no port.
    bool Start() { return proxy_.Start(); }
    std::uint16_t Port() const { return proxy_.Port(); }

    // The relays a page works with as it last read them, refused to every
    // connection while the page lives.
    void SetRelays(const void* page, const QList<TzelkRelayAddress>& relays);
    void Forget(const void* page);
    // Whether no connection may be made to the host (a name or an address)
    // at the port. May wait for the names of relays to resolve.
    bool Refused(const QString& host, int port) const;

    // The engine's flags for a proxy at the port: the user's, but for those
    // of a proxy.
    static QByteArray EngineFlags(const QByteArray& flags, std::uint16_t port);

    // The engine's, started at the first call.
    static TzelkEngineGuard& Engine();

    // Around the making of the first profile, which starts the engine: the
    // engine's flags send all its connections, this machine's too, through
    // the engine's guard. They are as before afterwards, so the programs
    // zelk2 starts get the user's flags only.
    class EngineStart {
    public:
        EngineStart();
        ~EngineStart();
        EngineStart(const EngineStart&) = delete;
        EngineStart& operator=(const EngineStart&) = delete;

    private:
        bool set_ = false;
        std::optional<QByteArray> before_;
    };

private:
    // Shared with the lookups, which may end after the guard.
    struct Judge;
    std::shared_ptr<Judge> judge_;
    // Last: it stops before what it reads goes.
    ConnectGuardProxy proxy_;
};
