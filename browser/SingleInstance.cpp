#include "browser/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

TzelkSingleInstance::TzelkSingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    const QString id = QString::fromLatin1(
        QCryptographicHash::hash(QDir::cleanPath(key).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
    serverName_ = dir + u"/zelk2-"_s + id;
    lockFile_ = serverName_ + u".lock"_s;
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            // What a later start sends is not read; it only asks us forward.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromServer();
            if (OnActivate) OnActivate();
        }
    });
}

bool TzelkSingleInstance::tellRunning() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000)) return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool TzelkSingleInstance::Acquire() {
    if (tellRunning()) return false;
    // Two starts at once: the lock lets one of them set up the server; the
    // other then finds it.
    QLockFile lock(lockFile_);
    lock.setStaleLockTime(10000);
    if (!lock.lock()) return !tellRunning();
    if (tellRunning()) return false;
    QLocalServer::removeServer(serverName_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    return server_.listen(serverName_);
}
