// The binding of the optional PCRaw library, libpcraw.so in the program
// folder: its nine entry points, its version and the index streams it opens.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "core/uzelkNet.h"

// Index data above this size is refused as a broken stream.
inline constexpr int kPCRawMaxDataBytes = 16 * 1024 * 1024;

class TzelkPCRaw final : public TzelkPCRawLibrary {
public:
    static constexpr const char* kLibraryFileName = "libpcraw.so";

    // Loads folder's libpcraw.so by its absolute path; no search path is
    // ever asked, so a library elsewhere is never taken.
    explicit TzelkPCRaw(const QString& folder);
    ~TzelkPCRaw() override;
    TzelkPCRaw(const TzelkPCRaw&) = delete;
    TzelkPCRaw& operator=(const TzelkPCRaw&) = delete;

    bool Loaded() const override { return PCRawLoaded; }
    // Streams keep the library loaded until the last of them is closed.
    TzelkPCRawHandle Create(const QByteArray& url) override;

    void* PCRawModule = nullptr;  // the dlopen handle, null when not loaded
    bool PCRawLoaded = false;     // loaded, with all nine entry points
    QString PCRawVersion = QStringLiteral("0.0.0.0");

    struct Api;

private:
    std::shared_ptr<const Api> api_;
};
