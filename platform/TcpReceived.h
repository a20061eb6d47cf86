// What the TCP connections of this process have received, for watching a
// library's own connections make progress (Linux: TCP_INFO of every socket
// among the process's descriptors).
#pragma once

#include <QtGlobal>

#include <map>

// Bytes received so far by each open TCP socket of the process, by the
// socket's inode; empty where the system tells nothing.
std::map<quint64, quint64> TcpBytesReceived();

// Bytes that came in between two readings: growth of the sockets of the
// first, and everything of a socket new in the second.
quint64 TcpBytesBetween(const std::map<quint64, quint64>& before,
                        const std::map<quint64, quint64>& after);
