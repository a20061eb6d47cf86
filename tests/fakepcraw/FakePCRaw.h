// A stand-in for the PCRaw library: the test sets what the stream reports
// and reads what was asked of it through one extra entry point.
#pragma once

#include <cstdint>

struct FakePCRawState {
    std::uint32_t version;
    int createFails;  // PCRawCreate gives null
    int lastError;
    int updateTime;
    const char* data;  // owned by the test
    int length;        // what PCRawGetLength reports
    // What was asked
    int creates;
    int closes;
    int locks;
    int unlocks;
    int readsUnlocked;  // PCRawGetData outside a lock
    int maxLengthAsked;
    char lastUrl[512];
};

extern "C" FakePCRawState* FakePCRawControl();
using FakePCRawControlFn = FakePCRawState* (*)();
