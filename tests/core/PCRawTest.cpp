#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/QtPrinters.h"

#include <dlfcn.h>

#include <cstring>

#include "FakePCRaw.h"
#include "core/uzelkConfig.h"
#include "core/uzelkPCRaw.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kWhole = QStringLiteral(ZELK_FAKE_PCRAW_DIR "/whole");
const QString kPartial = QStringLiteral(ZELK_FAKE_PCRAW_DIR "/partial");

// The whole fake, loaded once for the test binary so its state is reachable.
FakePCRawState& Fake() {
    static FakePCRawState* state = [] {
        void* lib = dlopen(ZELK_FAKE_PCRAW_DIR "/whole/libpcraw.so", RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib, nullptr) << dlerror();
        auto control = reinterpret_cast<FakePCRawControlFn>(dlsym(lib, "FakePCRawControl"));
        return control();
    }();
    return *state;
}

class PCRaw : public ::testing::Test {
protected:
    PCRaw() {
        std::memset(&Fake(), 0, sizeof(FakePCRawState));
        Fake().version = 0x01020304;
    }
    void Deliver(const char* data, int updateTime) {
        Fake().data = data;
        Fake().length = static_cast<int>(std::strlen(data));
        Fake().updateTime = updateTime;
    }
};

}  // namespace

TEST_F(PCRaw, OnlyTheProgramFoldersCompleteLibraryIsTaken) {
    TestTempDir empty;
    for (const QString& folder : {kPartial, empty.path(), QString()}) {
        TzelkPCRaw lib(folder);
        EXPECT_FALSE(lib.Loaded()) << folder.toStdString();
        EXPECT_EQ(lib.PCRawVersion, u"0.0.0.0"_s);
        EXPECT_FALSE(lib.Create("http://127.0.0.1:7144/stream/x"));
    }
    TzelkPCRaw lib(kWhole);
    EXPECT_TRUE(lib.Loaded());
    EXPECT_NE(lib.PCRawModule, nullptr);
    EXPECT_EQ(lib.PCRawVersion, u"1.2.3.4"_s);
}

TEST_F(PCRaw, StreamReadsUnderTheLockAndClosesWithItsLastHolder) {
    auto lib = std::make_unique<TzelkPCRaw>(kWhole);
    Fake().createFails = 1;
    EXPECT_FALSE(lib->Create("http://127.0.0.1:7144/stream/A"));
    Fake().createFails = 0;

    TzelkPCRawHandle stream = lib->Create("http://127.0.0.1:7144/stream/B");
    ASSERT_TRUE(stream);
    EXPECT_STREQ(Fake().lastUrl, "http://127.0.0.1:7144/stream/B");
    Deliver("one<>line\r\n", 5);
    EXPECT_EQ(stream->GetUpdateTime(), 5);
    EXPECT_EQ(stream->GetData(), QByteArray("one<>line\r\n"));

    // A reported length past the data: the text ends at the first zero byte.
    Fake().length = 100;
    EXPECT_EQ(stream->GetData(), QByteArray("one<>line\r\n"));
    EXPECT_EQ(Fake().maxLengthAsked, 100);
    // Lengths below zero or past the cap are refused unread.
    for (int refused : {-1, kPCRawMaxDataBytes + 1}) {
        Fake().length = refused;
        EXPECT_FALSE(stream->GetData());
    }
    EXPECT_EQ(Fake().maxLengthAsked, 100);
    EXPECT_EQ(Fake().locks, 4);
    EXPECT_EQ(Fake().unlocks, 4);
    EXPECT_EQ(Fake().readsUnlocked, 0);

    Fake().lastError = -3;
    EXPECT_EQ(stream->GetLastError(), -3);

    // The library stays loaded while a stream is open; the copy a settings
    // reload makes shares the stream.
    lib.reset();
    TzelkPCRawHandle copy = stream;
    stream.reset();
    EXPECT_EQ(Fake().closes, 0);
    EXPECT_EQ(copy->GetUpdateTime(), 5);
    copy.reset();
    EXPECT_EQ(Fake().closes, 1);
}

TEST_F(PCRaw, EngineReadsTheStreamAndFallsBackWhenItDies) {
    LoopbackServer server;
    int hits = 0;
    server.Http().Get("/yp/index.txt", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content(
            "index.txt<>A0000000000000000000000000000009<>10.0.0.1:7144<><><><>1<>1<>30<>RAW<>"
            "<><><><><><><><>0\n",
            "text/plain");
    });
    ASSERT_TRUE(server.Start());
    TestTempDir dir;
    dir.write(u"zelk2.ini"_s, "[PCRAW]\nCreateTimer=0\n");
    TzelkSetting setting(dir.file(u"zelk2.ini"_s), [] { return TzelkFont{u"Sans"_s, 9}; });
    setting.Load();
    auto owned = std::make_unique<TzelkYpItem>();
    TzelkYpItem& yp = *owned;
    yp.Url = server.Url(u"/yp/"_s);
    yp.Enabled = true;
    yp.ChType = u"wmv|raw"_s;
    setting.YpList.Add(std::move(owned));
    TzelkNetOptions options;
    options.PCRaw = std::make_shared<TzelkPCRaw>(kWhole);
    TzelkNet net(setting, std::move(options));
    net.Reload();
    const TzelkNet::StopFlag stop{false};
    QStringList errors;
    net.OnError = [&](TzelkNet*, const QString& e) { errors << e; };
    net.SetManual(true);
    // One whole run, its steps on this thread.
    const auto fetch = [&] {
        net.JvThreadBegin();
        net.JvThreadExecute(stop);
        net.JvThreadFinish();
        QCoreApplication::processEvents();
    };

    Fake().updateTime = 1;
    fetch();  // over HTTP; the index channel's stream is opened
    EXPECT_EQ(hits, 1);
    ASSERT_TRUE(yp.PCRawHandle);
    EXPECT_STREQ(Fake().lastUrl,
                 "http://127.0.0.1:7144/stream/A0000000000000000000000000000009?tip=10.0.0.1:7144");

    Deliver(
        "from stream<>A0000000000000000000000000000001<><><><><>1<>1<>30<>WMV<><><><><><><><><>0",
        2);
    fetch();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"|"_s).toStdString();
    EXPECT_EQ(hits, 1);
    ASSERT_EQ(yp.ChList.GetCount(), 1);
    EXPECT_EQ(yp.ChList.GetItem(0)->Name, u"from stream"_s);
    EXPECT_EQ(Fake().locks, Fake().unlocks);

    // A length that cannot be right is no data: the fetch goes to the network.
    Fake().length = -1;
    fetch();
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(Fake().locks, Fake().unlocks);

    // A dead stream is closed and the same fetch goes to the network; the
    // good fetch then opens the stream again.
    Fake().lastError = -1;
    fetch();
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(yp.PCRawLastError, -1);
    EXPECT_EQ(Fake().closes, 1);
    EXPECT_EQ(Fake().creates, 2);
}
