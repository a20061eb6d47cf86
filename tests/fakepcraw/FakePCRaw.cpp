// Built twice: whole, and without PCRawDataUnlock (FAKE_PCRAW_PARTIAL).
#include "FakePCRaw.h"

#include <algorithm>
#include <cstring>

namespace {
// Value-initialised, so every counter starts at 0 and lastUrl is all zero bytes; the test reads
// and sets it through FakePCRawControl.
FakePCRawState state{};
// Only its address matters: PCRawCreate hands it out, and every other entry point ignores the
// handle it is given.
int stream;  // the one handle this library gives out
// Locks minus unlocks; without PCRawDataUnlock nothing lowers it.
int held;
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT FakePCRawState* FakePCRawControl() {
    return &state;
}

FAKE_EXPORT void* PCRawCreate(const char* url) {
    ++state.creates;
    // At most 511 bytes go into the 512-byte buffer, so the last byte keeps its initial zero and a
    // longer URL is cut short.
    std::strncpy(state.lastUrl, url, sizeof state.lastUrl - 1);
    return state.createFails ? nullptr : &stream;
}

FAKE_EXPORT void PCRawClose(void*) {
    ++state.closes;
}

FAKE_EXPORT int PCRawGetLastError(void*) {
    return state.lastError;
}

FAKE_EXPORT int PCRawGetUpdateTime(void*) {
    return state.updateTime;
}

FAKE_EXPORT void PCRawDataLock(void*) {
    ++state.locks;
    ++held;
}

FAKE_EXPORT int PCRawGetLength(void*) {
    return state.length;
}

FAKE_EXPORT void PCRawGetData(void*, void* buffer, int length) {
    if (held <= 0) ++state.readsUnlocked;
    state.maxLengthAsked = std::max(state.maxLengthAsked, length);
    const int have = state.data ? static_cast<int>(std::strlen(state.data)) : 0;
    // Copies min(strlen(data), length) bytes with no terminator, whatever state.length says: "abc"
    // with length 10 copies 3 bytes, with length 2 copies "ab".
    std::memcpy(buffer, state.data, static_cast<std::size_t>(std::min(have, length)));
}

#ifndef FAKE_PCRAW_PARTIAL
FAKE_EXPORT void PCRawDataUnlock(void*) {
    ++state.unlocks;
    --held;
}
#endif

FAKE_EXPORT int PCRawCheckVersion(std::uint32_t* version, int) {
    *version = state.version;
    return 0;
}
