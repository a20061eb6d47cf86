/*
 * Counts the bytes received by the process's TCP sockets by scanning its open descriptors and
 * asking the kernel for TCP_INFO on each, keyed by socket inode. A mutex-guarded set holds the
 * inodes that NoteOwnSocket registered, and readings skip them until CloseOwnSocket drops them.
 * TcpReceivedSince records the inodes open at Restart and reports how much the other sockets grew
 * at each Take.
 */
#include "platform/TcpReceived.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/Descriptors.h"

namespace {

std::mutex g_ownLock;
std::set<quint64> g_own;  // inodes of the HTTP client's sockets

// Only sockets pass: a failed fstat or any other file type gives false and leaves inode as it was.
bool SocketInode(int fd, quint64& inode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    inode = quint64(st.st_ino);
    return true;
}

}  // namespace

void NoteOwnSocket(int fd) {
    quint64 inode = 0;
    if (!SocketInode(fd, inode)) return;
    std::lock_guard lock(g_ownLock);
    g_own.insert(inode);
}

int CloseOwnSocket(int fd) {
    quint64 inode = 0;
    const bool known = SocketInode(fd, inode);
    const int result = ::close(fd);
    // Forgotten only once closed: until then a reading would count what the
    // socket received as another connection's.
    if (known) {
        std::lock_guard lock(g_ownLock);
        g_own.erase(inode);
    }
    return result;
}

std::map<quint64, quint64> TcpBytesReceived() {
    // The set is copied under the lock, so the lock is not held during the descriptor scan.
    std::set<quint64> own;
    {
        std::lock_guard lock(g_ownLock);
        own = g_own;
    }
    std::map<quint64, quint64> out;
    for (const int fd : OpenDescriptors()) {
        quint64 inode = 0;
        if (!SocketInode(fd, inode) || own.count(inode)) continue;
        int protocol = 0;
        socklen_t len = sizeof protocol;
        if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 ||
            protocol != IPPROTO_TCP)
            continue;
        tcp_info info{};
        len = sizeof info;
        // Kernels before 4.1 fill a shorter record without the count.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
            len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            continue;
        out[inode] = info.tcpi_bytes_received;
    }
    return out;
}

quint64 TcpBytesBetween(const std::map<quint64, quint64>& before,
                        const std::map<quint64, quint64>& after) {
    quint64 sum = 0;
    for (const auto& [inode, bytes] : after) {
        const auto it = before.find(inode);
        const quint64 was = it == before.end() ? 0 : it->second;
        // A count that did not grow adds nothing, so the unsigned sum never wraps.
        if (bytes > was) sum += bytes - was;
    }
    return sum;
}

void TcpReceivedSince::Restart() {
    before_.clear();
    for (const auto& entry : TcpBytesReceived())
        before_.insert(entry.first);
    seen_.clear();
}

// Sockets open at Restart are removed before the comparison, and a socket missing from seen_
// counts in full. With seen_ {7:100} and now {7:150, 9:40}, the result is 50 + 40 = 90.
quint64 TcpReceivedSince::Take() {
    auto now = TcpBytesReceived();
    for (const quint64 inode : before_)
        now.erase(inode);
    const quint64 received = TcpBytesBetween(seen_, now);
    seen_ = std::move(now);
    return received;
}
