// The sample channel directory that scripts/run.sh serves on the loopback
// address, so the browser shows channels without a real directory: FLV, WMV
// and raw channels, an info line, and channels that change from one fetch
// to the next, so every rank and the log show up.
#pragma once

#include <QByteArray>

// The index.txt of the n-th fetch (from 1), UTF-8.
QByteArray SampleIndexTxt(int fetch);

// Serves index.txt on 127.0.0.1:port until the process ends; false when the
// port cannot be bound.
bool ServeSampleYp(int port);
