// Snapshots of the player window for real: the engine plays a clip on the
// software path offscreen and the files are read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>

#include "platform/UrlOpener.h"
#include "player/ufrmMain.h"
#include "tests/player/support/Clips.h"
#include "tests/player/support/StartedPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeDesktopOpener.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Each of red, green and blue must differ by less than 60 and alpha is ignored, so a
// JPEG-compressed or scaled red such as (230, 20, 15) still counts as red.
bool Near(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 60 && std::abs(qGreen(c) - qGreen(want)) < 60 &&
           std::abs(qBlue(c) - qBlue(want)) < 60;
}

// A JPEG whose frame header is baseline (SOF0) and not progressive (SOF2).
bool IsBaselineJpeg(const QByteArray& data) {
    // Only data opening with the JPEG start-of-image marker is looked at further.
    if (!data.startsWith("\xFF\xD8")) return false;
    // i always points at a marker's 0xFF byte, and i + 3 < size keeps both length bytes in range;
    // running off the end answers false.
    for (qsizetype i = 2; i + 3 < data.size();) {
        if (static_cast<unsigned char>(data[i]) != 0xFF) return false;
        const auto marker = static_cast<unsigned char>(data[i + 1]);
        // A baseline frame header found first answers true; a progressive one, or the start of
        // scan (0xDA) with no frame header before it, answers false.
        if (marker == 0xC0) return true;
        if (marker == 0xC2 || marker == 0xDA) return false;
        // Skips the two marker bytes plus the big-endian segment length, which counts its own two
        // bytes: a segment at 2 with length bytes 0x00 0x10 moves i to 2 + 2 + 16 = 20.
        i += 2 + (static_cast<unsigned char>(data[i + 2]) << 8 |
                  static_cast<unsigned char>(data[i + 3]));
    }
    return false;
}

// Each test gets its own program folder, and Started hands the window the fake URL opener, so
// folder-open requests land in opener.opened for the test to read.
class SnapShotTest : public ::testing::Test {
protected:
    std::unique_ptr<TtovanMain> Started(const QStringList& args) {
        return StartedPlayer(dir.path(), args, [this](TtovanMain& w) { w.Opener = &opener; });
    }
    // Names begin with the time stamp, so name order is the order the snapshots were taken; the
    // tests rely on this when they read at(1) and at(2) as the second and third.
    QStringList Files() const {
        return QDir(dir.path() + u"/snapshot"_s).entryList(QDir::Files, QDir::Name);
    }
    TestTempDir dir;
    FakeUrlOpener opener;
};

}  // namespace

// The name is the moment to the millisecond plus the type in lower case, so two snapshots one
// millisecond apart never share a name.
TEST_F(SnapShotTest, NameIsTheMomentAndTheTypeInLowerCase) {
    auto w = Started({});
    QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 7, 42));
    // The clock captures at by reference, so the change to it further down is seen by the window.
    w->SnapShotClock = [&] { return at; };
    w->FSnapShotType = u"PNG"_s;
    // The pattern is two-digit year, month and day, a space, hours, minutes and seconds, a dot,
    // three millisecond digits, then the type lower-cased even though PNG was set.
    EXPECT_EQ(w->GetSnapShotFileName(), dir.path() + u"/snapshot/260304 090507.042.png"_s);
    const QString first = w->GetSnapShotFileName();
    at = at.addMSecs(1);
    EXPECT_NE(w->GetSnapShotFileName(), first);
}

TEST_F(SnapShotTest, SavesThePlayersOwnFrameInEachType) {
    const QString clip = RedOverBlueClip();
    ASSERT_FALSE(clip.isEmpty());
    auto w = Started({clip, u"clip"_s});
    // Before the first snapshot there is no folder to open.
    w->Action(u"ActionSnapShotOpen"_s)->trigger();
    // With no snapshot taken yet, the open command passes nothing to the opener.
    EXPECT_TRUE(opener.opened.isEmpty());

    // Waits up to 20 s for a video window and a grabbed frame whose upper quarter is red, so the
    // snapshot below is of a decoded frame and not an empty one.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            const QImage f = w->wmp->GrabVideoFrame();
            return w->wmp->GetVideoWindow() && !f.isNull() &&
                   Near(f.pixel(f.width() / 2, f.height() / 4), qRgb(255, 0, 0));
        },
        20000));
    QTime t(10, 0, 0, 0);
    // Every call advances t by one millisecond, so each snapshot gets a later, distinct name; the
    // first call gives 10:00:00.001.
    w->SnapShotClock = [&] { return QDateTime(QDate(2026, 1, 2), t = t.addMSecs(1)); };

    w->Action(u"ActionSnapShot"_s)->trigger();
    // The default type writes a .jpg, and this single file shows that the folder was made on
    // demand.
    ASSERT_EQ(Files(), QStringList{u"260102 100000.001.jpg"_s});
    QFile jpg(dir.path() + u"/snapshot/260102 100000.001.jpg"_s);
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    const QByteArray data = jpg.readAll();
    EXPECT_TRUE(IsBaselineJpeg(data));
    const QImage image = QImage::fromData(data);
    // The file has the video window's size, and red above with blue below shows that the frame is
    // upright and is the player's own frame.
    EXPECT_EQ(image.size(), w->wmp->GetVideoWindow()->size());
    EXPECT_TRUE(Near(image.pixel(image.width() / 2, image.height() / 4), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(image.pixel(image.width() / 2, image.height() * 3 / 4), qRgb(0, 0, 255)));

    // An upper-case type set directly, as a settings file could give it, still writes a lower-case
    // .png extension with PNG content.
    w->FSnapShotType = u"PNG"_s;  // as read from the settings file
    w->Action(u"ActionSnapShot"_s)->trigger();
    ASSERT_EQ(Files().size(), 2);
    const QString png = dir.path() + u"/snapshot/"_s + Files().at(1);
    EXPECT_TRUE(png.endsWith(u".png"_s));
    EXPECT_EQ(QImageReader(png).format(), "png");

    // The menu command stores its type in lower case.
    w->Action(u"ActionConfigSnapShotBmp"_s)->trigger();
    EXPECT_EQ(w->FSnapShotType, u"bmp"_s);
    w->Action(u"ActionSnapShot"_s)->trigger();
    ASSERT_EQ(Files().size(), 3);
    EXPECT_EQ(QImageReader(dir.path() + u"/snapshot/"_s + Files().at(2)).format(), "bmp");

    // Once snapshots exist, the folder goes to the opener as a file URL ending in a slash.
    w->Action(u"ActionSnapShotOpen"_s)->trigger();
    EXPECT_EQ(opener.opened,
              QStringList{QUrl::fromLocalFile(dir.path() + u"/snapshot/"_s).toString()});
}

// gif, jpeg and empty cannot be written, so they fall back to jpg with the Jpg item ticked. bmp is
// kept. PNG is kept as written, but no item is ticked because the menu compares with exact case.
TEST_F(SnapShotTest, ATypeThePlayerCannotWriteTakesTheDefault) {
    const struct {
        QByteArray stored;
        QString type;
        const char* ticked;  // none: the menu compares with exact case
    } cases[] = {{"gif", u"jpg"_s, "ActionConfigSnapShotJpg"},
                 {"jpeg", u"jpg"_s, "ActionConfigSnapShotJpg"},
                 {"", u"jpg"_s, "ActionConfigSnapShotJpg"},
                 {"bmp", u"bmp"_s, "ActionConfigSnapShotBmp"},
                 {"PNG", u"PNG"_s, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // A fresh folder for each case keeps one case's settings out of the next.
        TestTempDir folder;
        folder.write(u"tovan.ini"_s, "[Config]\r\nSnapShotType=" + c.stored + "\r\n");
        auto w = StartedPlayer(folder.path());
        EXPECT_EQ(w->FSnapShotType, c.type);
        for (const char* name :
             {"ActionConfigSnapShotJpg", "ActionConfigSnapShotBmp", "ActionConfigSnapShotPng"})
            EXPECT_EQ(w->Action(QString::fromLatin1(name))->isChecked(),
                      c.ticked && std::string_view(name) == c.ticked)
                << name;
    }
}

// gif read from the settings still yields a .jpg file with JPEG content and no error box.
TEST_F(SnapShotTest, AnUnknownTypeFromTheSettingsStillWritesASnapshot) {
    const QString clip = ColourClip(u"red"_s);
    ASSERT_FALSE(clip.isEmpty());
    dir.write(u"tovan.ini"_s, "[Config]\r\nSnapShotType=gif\r\n");
    auto w = Started({clip, u"clip"_s});
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->GetVideoWindow() != nullptr; }, 20000));
    w->Action(u"ActionSnapShot"_s)->trigger();
    ASSERT_EQ(Files().size(), 1);
    EXPECT_TRUE(Files().at(0).endsWith(u".jpg"_s)) << Files().at(0).toStdString();
    EXPECT_EQ(QImageReader(dir.path() + u"/snapshot/"_s + Files().at(0)).format(), "jpeg");
    EXPECT_EQ(w->findChild<QMessageBox*>(), nullptr);
}

TEST_F(SnapShotTest, FolderThatCannotBeMadeIsShownAsAnError) {
    const QString clip = ColourClip(u"red"_s);
    ASSERT_FALSE(clip.isEmpty());
    // A plain file named snapshot stands where the folder must go, so creating the folder fails.
    dir.write(u"snapshot"_s, "a file in the folder's place");
    auto w = Started({clip, u"clip"_s});
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->GetVideoWindow() != nullptr; }, 20000));
    w->Action(u"ActionSnapShot"_s)->trigger();
    auto* box = w->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    // The error box's text names the folder that could not be made.
    EXPECT_TRUE(box->text().contains(u"snapshot"_s)) << box->text().toStdString();
    box->close();
}

// With audio only there is no video window, so the command makes no folder and shows no error.
TEST_F(SnapShotTest, AudioOnlyDoesNothing) {
    const QString clip = AudioClip();
    ASSERT_FALSE(clip.isEmpty());
    auto w = Started({clip, u"tone"_s});
    // Waits for the playing state, because no video window ever appears to wait for.
    ASSERT_TRUE(ProcessEventsUntil([&] { return w->wmp->playState() == wmppsPlaying; }, 20000));
    w->Action(u"ActionSnapShot"_s)->trigger();
    EXPECT_FALSE(QDir(dir.path() + u"/snapshot"_s).exists());
    EXPECT_EQ(w->findChild<QMessageBox*>(), nullptr);
}

// The folder goes to the desktop's opener by its path, with nothing of the
// player's but the standard three descriptors; an opener that cannot start
// is told on the status line.
TEST_F(SnapShotTest, TheFolderOpensOnTheDesktopWithOnlyTheStandardDescriptors) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"snapshot"_s));
    // StartedPlayer is called without the fixture's hook, so no URL opener is set on the window
    // and the command reaches the desktop opener.
    auto w = StartedPlayer(dir.path());
    {
        const FakeDesktopOpener desktop;
        w->Action(u"ActionSnapShotOpen"_s)->trigger();
        const auto run = desktop.Wait();
        ASSERT_TRUE(run);
        // Here the folder goes as a plain path with a trailing slash, not as a file URL.
        EXPECT_EQ(run->arguments, QStringList{dir.path() + u"/snapshot/"_s});
        EXPECT_EQ(run->descriptors, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    }
    // An opener built with false cannot start; the failure goes to the status line and names the
    // opener program, with no message box.
    const FakeDesktopOpener none(false);
    w->Action(u"ActionSnapShotOpen"_s)->trigger();
    EXPECT_TRUE(w->LabelPlayStatus->text().contains(u"xdg-open"_s))
        << w->LabelPlayStatus->text().toStdString();
    EXPECT_EQ(w->findChild<QMessageBox*>(), nullptr);
}
