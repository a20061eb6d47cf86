// What the TCP connections of this process have received, for watching a
// library's own connections make progress (Linux: TCP_INFO of every socket
// among the process's descriptors).
#pragma once

#include <QtGlobal>

#include <map>
#include <set>

// Bytes received so far by each open TCP socket of the process, by the
// socket's inode; empty where the system tells nothing. The sockets of the
// program's own HTTP requests are not among them.
std::map<quint64, quint64> TcpBytesReceived();

// Bytes that came in between two readings: growth of the sockets of the
// first, and everything of a socket new in the second.
quint64 TcpBytesBetween(const std::map<quint64, quint64>& before,
                        const std::map<quint64, quint64>& after);

// What the connections that a library opens from a moment on receive (the
// media engine's stream, in a player). Connections open at that moment
// (inherited ones, the display's) and the program's own HTTP requests are
// no part of it.
class TcpReceivedSince {
public:
    // Counts from now: connections open now stay out.
    void Restart();
    // Bytes received since the last call or the restart.
    quint64 Take();

private:
    std::set<quint64> before_;
    std::map<quint64, quint64> seen_;
};

// The HTTP client tells of the sockets it opens, and closes them here, so
// that they are known as the program's own for as long as they are open.
void NoteOwnSocket(int fd);
// ::close's result.
int CloseOwnSocket(int fd);
