/*
 * Loads a shared library from a given folder by its absolute path, binds its nine C entry points
 * into a shared Api record, and wraps each stream handle the library opens in a PCRawStream. The
 * loader and every stream hold the same Api through a shared_ptr, so ~Api closes the dlopen handle
 * only when the loader and the last stream are gone. A stream's GetData locks the library's data,
 * reads a length, copies that many bytes into a zero-padded buffer and unlocks on scope exit.
 * Create gives an empty handle unless the constructor bound every entry point.
 */
#include "core/uzelkPCRaw.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

#include <cstdint>

// Function pointer types that match the library's C signatures; each field stays null until bind
// fills it.
struct TzelkPCRaw::Api {
    using Create = void* (*)(const char*);
    using Handle = void (*)(void*);
    using Integer = std::int32_t (*)(void*);
    using GetData = void (*)(void*, void*, std::int32_t);
    using CheckVersion = std::int32_t (*)(std::uint32_t*, std::int32_t);

    void* module = nullptr;
    Create create = nullptr;
    Handle close = nullptr;
    Integer getLength = nullptr;
    GetData getData = nullptr;
    Integer getLastError = nullptr;
    Integer getUpdateTime = nullptr;
    Handle dataLock = nullptr;
    Handle dataUnlock = nullptr;
    CheckVersion checkVersion = nullptr;

    // Runs only when the last shared_ptr owner lets go, so no stream can outlive the module it
    // calls into.
    ~Api() {
        if (module) dlclose(module);
    }

    template <typename F>
    bool bind(F& f, const char* name) {
        // A missing symbol leaves the field null and returns false.
        f = reinterpret_cast<F>(dlsym(module, name));
        return f != nullptr;
    }
};

namespace {

class PCRawStream final : public TzelkPCRawStream {
public:
    PCRawStream(std::shared_ptr<const TzelkPCRaw::Api> api, void* handle)
        : api_(std::move(api)), handle_(handle) {}
    // The body runs before api_ is destroyed, so close is always called while the module is still
    // loaded.
    ~PCRawStream() override { api_->close(handle_); }

    int GetLastError() override { return api_->getLastError(handle_); }
    int GetUpdateTime() override { return api_->getUpdateTime(handle_); }

    std::optional<QByteArray> GetData() override {
        api_->dataLock(handle_);
        // The guard calls dataUnlock on every way out, including the early nullopt return below.
        struct Unlock {
            const TzelkPCRaw::Api& api;
            void* handle;
            ~Unlock() { api.dataUnlock(handle); }
        } unlock{*api_, handle_};
        const std::int32_t length = api_->getLength(handle_);
        // Checked before the buffer is allocated, so a negative or oversized length never reaches
        // the allocation.
        if (length < 0 || length > kPCRawMaxDataBytes) return std::nullopt;
        // One zero byte more than asked for ends the text in any case.
        QByteArray buffer(length + 1, '\0');
        api_->getData(handle_, buffer.data(), length);
        // Cuts at the first zero: for length 5, a library that writes "ab" and a zero gives "ab";
        // five non-zero bytes stop at the extra sixth byte and keep all five.
        buffer.truncate(buffer.indexOf('\0'));
        return buffer;
    }

private:
    std::shared_ptr<const TzelkPCRaw::Api> api_;
    void* handle_;
};

}  // namespace

// Each failing step returns early, with api_ null and PCRawLoaded false, so Loaded stays false and
// Create gives empty handles.
TzelkPCRaw::TzelkPCRaw(const QString& folder) {
    const QString path = QDir(QFileInfo(folder).absoluteFilePath())
                             .absoluteFilePath(QString::fromLatin1(kLibraryFileName));
    // A name without a slash would make dlopen search; an absolute path never does.
    if (!QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile()) return;
    auto api = std::make_shared<Api>();
    api->module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!api->module) {
        qWarning("pcraw: %s", dlerror());
        return;
    }
    // The && chain stops at the first symbol that cannot be bound.
    const bool complete =
        api->bind(api->create, "PCRawCreate") && api->bind(api->close, "PCRawClose") &&
        api->bind(api->getLength, "PCRawGetLength") && api->bind(api->getData, "PCRawGetData") &&
        api->bind(api->getLastError, "PCRawGetLastError") &&
        api->bind(api->getUpdateTime, "PCRawGetUpdateTime") &&
        api->bind(api->dataLock, "PCRawDataLock") &&
        api->bind(api->dataUnlock, "PCRawDataUnlock") &&
        api->bind(api->checkVersion, "PCRawCheckVersion");
    if (!complete) return;
    std::uint32_t version = 0;
    api->checkVersion(&version, 0x30000);
    PCRawVersion = QStringLiteral("%1.%2.%3.%4")
                       .arg(version >> 24)
                       .arg((version >> 16) & 0xFF)
                       .arg((version >> 8) & 0xFF)
                       .arg(version & 0xFF);
    PCRawModule = api->module;
    PCRawLoaded = true;
    // Set last, so api_ is only ever an Api whose every entry point is bound.
    api_ = std::move(api);
}

TzelkPCRaw::~TzelkPCRaw() = default;

TzelkPCRawHandle TzelkPCRaw::Create(const QByteArray& url) {
    if (!api_) return {};
    void* handle = api_->create(url.constData());
    if (!handle) return {};
    return std::make_shared<PCRawStream>(api_, handle);
}
