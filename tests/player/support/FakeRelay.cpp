/*
 * Serves HTTP/1.0 on a local address for player tests, with one thread accepting connections and
 * one thread per connection running Serve. Tests set behaviour per exact request target, query
 * included: canned replies, files paced out as live streams, files with byte ranges, a number of
 * failing requests, and holds that keep requests waiting until released. These settings live in
 * maps guarded by mutex_, and Serve copies what it needs under that lock, so they may change while
 * the relay runs. Start must succeed before Url has a port to give. Stop, also run by the
 * destructor, sets stop_, which every wait checks at least every 50 ms, then joins the threads.
 */
#include "tests/player/support/FakeRelay.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

// Linear search ignoring case; the first matching header wins, and an absent one gives an empty
// string.
QString FakeRelay::Request::Header(const QString& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

FakeRelay::FakeRelay() = default;

// The threads capture this, so they are stopped and joined before the members go away.
FakeRelay::~FakeRelay() {
    Stop();
}

// The port in addr is left at 0, so the kernel picks a free one and getsockname reads it back.
bool FakeRelay::Start(const char* address) {
    address_ = address;
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return false;
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void FakeRelay::Stop() {
    // Raised first so the accept thread leaves its poll; it is joined before connections_ is
    // taken, so no connection is added after the swap.
    stop_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<Connection> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connections_);
    }
    // Joined outside the lock, because each finishing Serve takes mutex_ in its scope guard and
    // would wait forever on a held lock. Calling Stop twice is harmless: nothing is joinable, the
    // list is empty and listen_ is already -1.
    for (auto& c : threads)
        c.thread.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

QString FakeRelay::Url(const QString& target) const {
    return u"http://%1:%2"_s.arg(QString::fromStdString(address_)).arg(port_) + target;
}

void FakeRelay::SetReply(const QString& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
}

void FakeRelay::SetStream(const QString& target, const QString& file, const QByteArray& contentType,
                          int bytesPerSecond, bool closeAtEnd) {
    std::lock_guard lock(mutex_);
    // Resets restarts to 0, so SetRestarts must come after SetStream for the same target.
    streams_[target] = Stream{file, contentType, bytesPerSecond, closeAtEnd, 0};
}

void FakeRelay::SetFile(const QString& target, const QString& file, const QByteArray& contentType,
                        bool ranges) {
    std::lock_guard lock(mutex_);
    files_[target] = File{file, contentType, ranges};
}

void FakeRelay::SetRestarts(const QString& target, int count) {
    std::lock_guard lock(mutex_);
    streams_[target].restarts = count;
}

void FakeRelay::SetFailures(const QString& target, Failure kind, int count) {
    std::lock_guard lock(mutex_);
    // Replaces any count left over; each served request uses one, so a count of 2 fails the first
    // two requests and the third is served as set up.
    failures_[target] = {kind, count};
}

void FakeRelay::Hold(const QString& target) {
    std::lock_guard lock(mutex_);
    // The number of requests allowed through, starting at none; Release adds to it and Unhold
    // lifts the gate. Release on a target that is not held does nothing.
    held_[target] = 0;
}

void FakeRelay::Release(const QString& target, int count) {
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(target); it != held_.end()) it->second += count;
}

void FakeRelay::Unhold(const QString& target) {
    std::lock_guard lock(mutex_);
    held_.erase(target);
}

QList<FakeRelay::Request> FakeRelay::Requests() const {
    std::lock_guard lock(mutex_);
    // Returned by value so callers can go through the list without holding the lock.
    return requests_;
}

int FakeRelay::CountRequests(const QString& targetPrefix) const {
    int n = 0;
    // Prefix match, with each true adding 1; requests are recorded before any hold, so waiting
    // ones are counted too.
    for (const Request& r : Requests())
        n += r.target.startsWith(targetPrefix);
    return n;
}

int FakeRelay::OpenConnections(const QString& targetPrefix) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Counts connections that Serve has recorded and not yet left, held ones included.
    for (const auto& [target, count] : open_)
        if (target.startsWith(targetPrefix)) n += count;
    return n;
}

void FakeRelay::AcceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        // The 50 ms timeout lets the loop see stop_ even when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Finished threads are joined and dropped on each accept so the list does not grow; the
        // join returns at once since done is set last.
        std::erase_if(connections_, [](Connection& c) {
            if (!*c.done) return false;
            c.thread.join();
            return true;
        });
        // Held by pointer so the flag stays in place while Connection entries move inside the
        // vector.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The socket is closed right after Serve returns, which is what sends a reset for a
        // refused request.
        connections_.push_back({std::thread([this, fd, done] {
                                    Serve(fd);
                                    ::close(fd);
                                    *done = true;
                                }),
                                done});
    }
}

// Waits in 50 ms steps so Stop can end the wait on a client that stops reading; false on error,
// hangup, poll failure or stop.
bool FakeRelay::WaitWritable(int fd) const {
    while (!stop_) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0) return !(p.revents & (POLLERR | POLLHUP));
        if (r < 0) return false;
    }
    return false;
}

namespace {

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Checks without waiting; the peek leaves any bytes the client sent unread, and only end of
// stream, error or hangup count as closed.
bool PeerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0 || (p.revents & (POLLERR | POLLHUP));
}

}  // namespace

void FakeRelay::Serve(int fd) {
    std::string head;
    char buf[4096];
    // Reads until the blank line ending the head, up to 64 KiB; any body is never read.
    while (!stop_ && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, size_t(n));
    }
    if (stop_) return;
    const QStringList lines = QString::fromUtf8(head).split(u"\r\n"_s);
    Request request;
    // From "GET /pls/x HTTP/1.0" this takes "/pls/x", query string included, which is what the
    // maps are keyed by.
    const QStringList first = lines.value(0).split(u' ');
    request.target = first.value(1);
    // Header lines end at the first empty one; lines with no colon, or one in the first place, are
    // skipped.
    for (int i = 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const int colon = lines[i].indexOf(u':');
        if (colon > 0)
            request.headers.emplace_back(lines[i].left(colon).trimmed(),
                                         lines[i].mid(colon + 1).trimmed());
    }
    {
        std::lock_guard lock(mutex_);
        requests_ << request;
        ++open_[request.target];
    }
    // Counted until the connection is left, whichever way Serve returns.
    const auto closed = qScopeGuard([&] {
        std::lock_guard lock(mutex_);
        --open_[request.target];
    });
    // While held, the request waits in 10 ms steps until a Release lets it through, stop_ is
    // raised or the client leaves.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            const auto it = held_.find(request.target);
            if (it == held_.end()) break;
            if (it->second > 0) {
                --it->second;
                break;
            }
        }
        if (stop_ || PeerClosed(fd)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::optional<Reply> reply;
    std::optional<Stream> stream;
    std::optional<Failure> failure;
    std::optional<File> file;
    {
        // One snapshot per request; a set failure count is used up here, even when no stream, file
        // or reply is set for the target.
        std::lock_guard lock(mutex_);
        if (auto it = failures_.find(request.target);
            it != failures_.end() && it->second.second > 0) {
            --it->second.second;
            failure = it->second.first;
        }
        if (auto it = replies_.find(request.target); it != replies_.end()) reply = it->second;
        if (auto it = streams_.find(request.target); it != streams_.end()) stream = it->second;
        if (auto it = files_.find(request.target); it != files_.end()) file = it->second;
    }
    if (failure == Failure::Refused) {
        // Closed with a reset: the client sees its connection refused.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return;
    }
    // The stream is dropped and a file is skipped because failure is set, so the 404 reply is what
    // gets sent.
    if (failure == Failure::NotFound) {
        stream.reset();
        reply = Reply{404, "text/plain", "not found", {}};
    }
    // The connection stays open with nothing sent until the client leaves.
    if (silent_ || failure == Failure::Stalled) {
        while (!stop_ && !PeerClosed(fd))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    if (stream) {
        QFile f(stream->file);
        if (!f.open(QIODevice::ReadOnly)) return;
        // No Content-Length is sent, so the client reads until the connection closes.
        const QByteArray h =
            "HTTP/1.0 200 OK\r\nServer: PeerCast/0.1218\r\nContent-Type: " + stream->contentType +
            "\r\nConnection: close\r\n\r\n";
        if (!SendAll(fd, h.constData(), size_t(h.size()))) return;
        const auto start = std::chrono::steady_clock::now();
        qint64 sent = 0;
        // A head start, as a relay sends what it holds at once.
        const qint64 burst = stream->bytesPerSecond / 2;
        const bool garbage = failure == Failure::Garbage;
        // The signature and the first tag size: a stream that starts well.
        QByteArray header = garbage ? f.read(13) : QByteArray();
        QRandomGenerator noise(1);
        int restarts = garbage ? 0 : stream->restarts;
        // Garbage goes on until stop or the client leaves; otherwise the loop ends when the file
        // is sent and no restarts remain.
        while (!stop_ && (garbage || !f.atEnd() || restarts > 0)) {
            const auto elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
            const qint64 allowed = burst + qint64(elapsed.count() * stream->bytesPerSecond);
            if (sent >= allowed) {
                // A slow pace still sees the client leave.
                if (PeerClosed(fd)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const qint64 want = std::min<qint64>(allowed - sent, 16384);
            QByteArray chunk;
            if (!garbage) {
                // Each restart sends the file again without its header, so restarts of 2 send the
                // body three times.
                if (f.atEnd()) {
                    // Past the signature and the first tag size.
                    if (!f.seek(13)) return;
                    --restarts;
                }
                chunk = f.read(want);
            } else if (!header.isEmpty()) {
                chunk.swap(header);
            } else {
                // Whole words at a time: cheap enough to keep its pace on a loaded machine.
                std::vector<quint32> words((size_t(want) + 3) / 4);
                noise.fillRange(words.data(), qsizetype(words.size()));
                chunk = QByteArray(reinterpret_cast<const char*>(words.data()), want);
            }
            if (!WaitWritable(fd) || !SendAll(fd, chunk.constData(), size_t(chunk.size()))) return;
            sent += chunk.size();
        }
        // Without closeAtEnd the connection is kept open, sending nothing, until the client
        // leaves.
        if (stream->closeAtEnd) return;
        while (!stop_ && !PeerClosed(fd))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    // Serves the whole file, read on each request; a failure set for the target skips this.
    if (file && !failure) {
        QFile f(file->path);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = f.readAll();
        reply = Reply{200, file->contentType, bytes,
                      file->ranges ? "Accept-Ranges: bytes\r\n" : QByteArray()};
        // "bytes=FIRST-" or "bytes=FIRST-LAST", the one form players send;
        // any other is answered whole.
        const QString range = request.Header(u"Range"_s);
        if (file->ranges && range.startsWith(u"bytes="_s)) {
            // For a 1000-byte file, "bytes=100-" gives bytes 100 to 999 with "Content-Range: bytes
            // 100-999/1000"; "bytes=200-5000" ends at 999; "bytes=-500" has no first number and
            // "bytes=2000-" starts past the end, so both get the whole file.
            const QStringList ends = range.mid(6).split(u'-');
            bool ok = false;
            const qint64 first = ends.value(0).toLongLong(&ok);
            qint64 last = ends.value(1).isEmpty() ? bytes.size() - 1 : ends.value(1).toLongLong();
            last = std::min<qint64>(last, bytes.size() - 1);
            if (ok && first <= last)
                reply = Reply{206, file->contentType, bytes.mid(first, last - first + 1),
                              "Accept-Ranges: bytes\r\nContent-Range: bytes " +
                                  QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                  QByteArray::number(bytes.size()) + "\r\n"};
        }
    }
    // Targets starting "/admin?" are answered "OK" without any setup.
    if (!reply) {
        reply = Reply{404, "text/plain", "not found", {}};
        if (request.target.startsWith(u"/admin?"_s)) reply = Reply{200, "text/plain", "OK", {}};
    }
    // Only 200 and 206 get their usual reason phrase; a 404 goes out as "HTTP/1.0 404 Error".
    const QByteArray out = "HTTP/1.0 " + QByteArray::number(reply->status) +
                           (reply->status == 200   ? " OK"
                            : reply->status == 206 ? " Partial Content"
                                                   : " Error") +
                           "\r\nServer: PeerCast/0.1218\r\nContent-Type: " + reply->contentType +
                           "\r\nContent-Length: " + QByteArray::number(reply->body.size()) +
                           "\r\n" + reply->extraHeaders + "\r\n" + reply->body;
    SendAll(fd, out.constData(), size_t(out.size()));
}

bool MakeClip(const QString& path, const QStringList& ffmpegArgs) {
    // An existing file counts as made, which is how clips are reused within a run.
    if (QFile::exists(path)) return true;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Input from the terminal is refused, output is overwritten and only errors reach the
    // forwarded stderr.
    QStringList args{u"-nostdin"_s, u"-y"_s, u"-loglevel"_s, u"error"_s};
    args << ffmpegArgs << path;
    ffmpeg.start(u"ffmpeg"_s, args);
    // Success needs ffmpeg to finish within 120 s, exit normally with code 0 and leave the file;
    // if it cannot start, the wait fails.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0 && QFile::exists(path);
}
