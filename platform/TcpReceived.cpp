#include "platform/TcpReceived.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

std::map<quint64, quint64> TcpBytesReceived() {
    std::map<quint64, quint64> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || fd == own) continue;
        struct stat st{};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int protocol = 0;
        socklen_t len = sizeof protocol;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 ||
            protocol != IPPROTO_TCP)
            continue;
        tcp_info info{};
        len = sizeof info;
        // Kernels before 4.1 fill a shorter record without the count.
        if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
            len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            continue;
        out[quint64(st.st_ino)] = info.tcpi_bytes_received;
    }
    ::closedir(dir);
    return out;
}

quint64 TcpBytesBetween(const std::map<quint64, quint64>& before,
                        const std::map<quint64, quint64>& after) {
    quint64 sum = 0;
    for (const auto& [inode, bytes] : after) {
        const auto it = before.find(inode);
        const quint64 was = it == before.end() ? 0 : it->second;
        if (bytes > was) sum += bytes - was;
    }
    return sum;
}
