// A relay on 127.0.0.1 for the player's tests and for trying the player by
// hand: playlists under /pls/, paced HTTP/1.0 streams without a length, the
// status page, admin commands; every request is recorded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FakeRelay {
public:
    struct Request {
        QString target;  // path and query as sent
        std::vector<std::pair<QString, QString>> headers;
        QString Header(const QString& name) const;
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        QByteArray extraHeaders;  // whole lines, each ended by CR LF
    };

    FakeRelay();
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // Listens on address (any 127.x.y.z) at an ephemeral port.
    bool Start(const char* address = "127.0.0.1");
    void Stop();
    int Port() const { return port_; }
    QString Url(const QString& target = {}) const;

    // A fixed answer for an exact target ("/pls/ID", "/admin?cmd=bump&id=ID").
    void SetReply(const QString& target, Reply reply);
    // Serves the file's bytes at a pace of bytesPerSecond under target, then
    // holds the connection open until the client closes (or closes at once
    // when closeAtEnd).
    void SetStream(const QString& target, const QString& file, const QByteArray& contentType,
                   int bytesPerSecond, bool closeAtEnd = false);
    // Serves the file whole under target, with its length, and (with ranges)
    // the part a Range request asks for, as a web server serves a file.
    void SetFile(const QString& target, const QString& file, const QByteArray& contentType,
                 bool ranges = true);
    // After the file's end the FLV stream set for target goes on from the
    // file's first tag, count more times: its time stamps start again, as
    // when a broadcaster reconnects to the relay.
    void SetRestarts(const QString& target, int count);
    // Reads requests and never answers.
    void SetSilent(bool silent) { silent_ = silent; }
    // How a request fails: a 404, the connection reset without an answer,
    // read and never answered (until the client gives up), or a stream's FLV
    // header followed by random bytes without end.
    enum class Failure { NotFound, Refused, Stalled, Garbage };
    // The next count requests of target fail so; later ones are served as set.
    void SetFailures(const QString& target, Failure kind, int count);
    // Requests of target are recorded and then wait, unanswered, until
    // Release lets the next count of them go on; each is answered with what
    // is set for target when it goes. Unhold lets every one go.
    void Hold(const QString& target);
    void Release(const QString& target, int count = 1);
    void Unhold(const QString& target);

    QList<Request> Requests() const;
    int CountRequests(const QString& targetPrefix) const;
    // Requests of targets with this prefix whose connection is still open:
    // held, being answered, or waiting for the client to close it.
    int OpenConnections(const QString& targetPrefix) const;

private:
    struct Stream {
        QString file;
        QByteArray contentType;
        int bytesPerSecond = 0;
        bool closeAtEnd = false;
        int restarts = 0;
    };
    void AcceptLoop();
    void Serve(int fd);
    bool WaitWritable(int fd) const;

    std::string address_ = "127.0.0.1";
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Finished ones are joined as new ones come, so a long run keeps no dead threads.
    std::vector<Connection> connections_;
    std::map<QString, Reply> replies_;
    std::map<QString, Stream> streams_;
    struct File {
        QString path;
        QByteArray contentType;
        bool ranges = true;
    };
    std::map<QString, File> files_;
    std::map<QString, std::pair<Failure, int>> failures_;
    std::map<QString, int> held_;  // target: how many of its held requests may go on
    QList<Request> requests_;
    std::map<QString, int> open_;  // target: connections being served
};

// A clip made by ffmpeg from lavfi sources; false when ffmpeg failed.
bool MakeClip(const QString& path, const QStringList& ffmpegArgs);

// What a call that holds nothing up on a silent relay may take on a loaded
// machine: far below the 10 s the player gives a relay's answer.
constexpr int kHoldsNothingUpMs = 5000;
