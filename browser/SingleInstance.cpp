#include "browser/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a closing instance answers, and what a running one answers as it
// comes forward (one of an older build hangs up without a word).
constexpr char kClosingAnswer[] = "closing\n";
constexpr char kForwardAnswer[] = "forward\n";
// How long a running instance may take to answer on a loaded machine.
constexpr int kAnswerMs = 5000;
// How long a start that was answered may keep the line before it is let go.
constexpr int kHoldAskerMs = 2 * kAnswerMs;

}  // namespace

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
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (Closing && Closing()) {
                // Held open until Release(): the later start waits on it.
                s->write(kClosingAnswer);
                s->flush();
                continue;
            }
            // What a later start sends is not read; it only asks us forward.
            // The start hangs up once it has read the answer: a hang-up from
            // here could take the unread answer with it, and the start would
            // ask again.
            s->write(kForwardAnswer);
            s->flush();
            QTimer::singleShot(kHoldAskerMs, s, [s] {
                s->abort();
                s->deleteLater();
            });
            if (OnActivate) OnActivate();
        }
    });
}

void TzelkSingleInstance::Release() {
    // New starts are refused first: those let go find no one to ask and
    // set up their own.
    server_.close();
    for (QLocalSocket* held : server_.findChildren<QLocalSocket*>())
        held->disconnectFromServer();
}

TzelkSingleInstance::Answer TzelkSingleInstance::tellRunning(const QDeadlineTimer& closingBound) {
    // A hang-up without a word is an older build coming forward, or a close
    // that let us go before its answer was read (a hang-up can take the
    // unread answer with it): asking once more tells the two apart, as a
    // released instance no longer listens.
    Answer answer = askRunning(closingBound);
    if (answer == Answer::Silent) answer = askRunning(closingBound);
    return answer == Answer::Silent ? Answer::Activated : answer;
}

TzelkSingleInstance::Answer TzelkSingleInstance::askRunning(const QDeadlineTimer& closingBound) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000)) return Answer::None;
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && !answer.endsWith('\n') &&
           socket.waitForReadyRead(kAnswerMs))
        answer += socket.readAll();
    if (socket.isOpen()) answer += socket.readAll();
    if (answer == kForwardAnswer) return Answer::Activated;
    // No word in time: the running instance has been asked.
    if (answer != kClosingAnswer)
        return answer.isEmpty() && socket.state() != QLocalSocket::ConnectedState
                   ? Answer::Silent
                   : Answer::Activated;
    while (socket.state() != QLocalSocket::UnconnectedState &&
           socket.waitForDisconnected(int(closingBound.remainingTime()))) {
    }
    return Answer::Closing;
}

bool TzelkSingleInstance::Acquire(int closingWaitMs) {
    const QDeadlineTimer closingBound(closingWaitMs);
    // Past the bound, a closing instance that still holds on is taken to hang.
    const auto askAgain = [&](Answer answer) {
        return answer == Answer::Closing && !closingBound.hasExpired();
    };
    for (;;) {
        const Answer answer = tellRunning(closingBound);
        if (answer == Answer::Activated) return false;
        if (askAgain(answer)) continue;
        // Two starts at once: the lock lets one of them set up the server;
        // the other then finds it.
        QLockFile lock(lockFile_);
        lock.setStaleLockTime(10000);
        if (!lock.lock()) return tellRunning(closingBound) != Answer::Activated;
        const Answer locked = tellRunning(closingBound);
        if (locked == Answer::Activated) return false;
        if (askAgain(locked)) continue;
        QLocalServer::removeServer(serverName_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        return server_.listen(serverName_);
    }
}
