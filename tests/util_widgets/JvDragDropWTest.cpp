/*
 * Tests for a component that makes a widget accept drops and reports them through callbacks. Local
 * file names go to OnDrop along with the drop point, and plain text goes to OnDropText. SendDrop
 * delivers a synthetic enter event and then a drop event to a widget. The fixture records
 * everything that reaches either callback. Other tests cover how the target is set, lost and
 * replaced, and the AcceptDrag switch.
 */
#include "util/JvDragDropW.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace {

// The accepted flags of the enter and drop events, read after each event was delivered.
struct DropResult {
    bool EnterAccepted = false;
    bool DropAccepted = false;
};

// Both events are reset to ignored before sending, because Qt events start out accepted;
// isAccepted then reflects only what the receiver decided. The drop is sent even when the enter
// was refused, so refusal has to happen in both handlers.
DropResult SendDrop(QWidget* target, const QMimeData& data, QPoint pos = QPoint(12, 34)) {
    DropResult r;
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    r.EnterAccepted = enter.isAccepted();
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(target, &drop);
    r.DropAccepted = drop.isAccepted();
    return r;
}

// One target widget with a component pointed at it. OnDrop checks the sender and keeps every list
// of names and the last point; OnDropText keeps each text.
class FileDrop : public ::testing::Test {
protected:
    void SetUp() override {
        target = std::make_unique<QWidget>();
        dd = std::make_unique<TJvDragDropW>();
        dd->SetDropTarget(target.get());
        dd->OnDrop = [this](TJvDragDropW* sender, QPoint pos, QStringList names) {
            EXPECT_EQ(sender, dd.get());
            lastPos = pos;
            drops.push_back(names);
        };
        dd->OnDropText = [this](TJvDragDropW*, QPoint, QString text) { texts << text; };
    }
    std::unique_ptr<QWidget> target;
    std::unique_ptr<TJvDragDropW> dd;
    std::vector<QStringList> drops;
    QStringList texts;
    QPoint lastPos;
};

}  // namespace

// Constructing the component with a widget parent makes that widget the drop target, turns on its
// acceptDrops and leaves AcceptDrag on. As a QObject child, the component is deleted with its
// owner.
TEST(FileDropOwner, AWidgetOwnerIsTheFirstTarget) {
    QWidget owner;
    auto* component = new TJvDragDropW(&owner);
    EXPECT_EQ(component->DropTarget(), &owner);
    EXPECT_TRUE(owner.acceptDrops());
    EXPECT_TRUE(component->AcceptDrag());
}

// Names arrive in the order the URLs were given, not sorted, along with the point carried by the
// event.
TEST_F(FileDrop, ReportsLocalFilesInDropOrderWithThePoint) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/c.mp3")),
                  QUrl::fromLocalFile(QStringLiteral("/m/a.mp3")),
                  QUrl::fromLocalFile(QStringLiteral("/m/b.mp3"))});
    const DropResult r = SendDrop(target.get(), data);
    EXPECT_TRUE(r.EnterAccepted);
    EXPECT_TRUE(r.DropAccepted);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (QStringList{QStringLiteral("/m/c.mp3"), QStringLiteral("/m/a.mp3"),
                                     QStringLiteral("/m/b.mp3")}));
    EXPECT_EQ(lastPos, QPoint(12, 34));
}

// A raw uri-list tests decoding. Percent escapes, including multi-byte ones, double spaces and
// "%25", decode to the full file name. A non-file URL is left out, and a 300-character name is not
// shortened.
TEST_F(FileDrop, NamesAreDecodedWhole) {
    const QString longName = QStringLiteral("/m/") + QString(300, QLatin1Char('x'));
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 "file:///m/%E6%98%A0%E5%83%8F%20%201.avi\r\n"
                 "file:///m/100%25%20done.mp3\r\n"
                 "http://example.com/remote.mp3\r\n" +
                     QUrl::fromLocalFile(longName).toEncoded() + "\r\n");
    SendDrop(target.get(), data);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (QStringList{QStringLiteral("/m/映像  1.avi"),
                                     QStringLiteral("/m/100% done.mp3"), longName}));
}

// When the data carries both file URLs and text, only OnDrop runs. Text on its own goes to
// OnDropText unchanged, line breaks included.
TEST_F(FileDrop, LocalFilesWinOverText) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a.mp3"))});
    data.setText(QStringLiteral("/m/a.mp3"));
    SendDrop(target.get(), data);
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_TRUE(texts.isEmpty());

    QMimeData text;
    text.setText(QStringLiteral("http://host/doc\r\nmore"));
    SendDrop(target.get(), text);
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_EQ(texts, QStringList{QStringLiteral("http://host/doc\r\nmore")});
}

// The first handler clears its argument, yet the second drop still reports the name, so each call
// gets its own list.
TEST_F(FileDrop, HandlerKeepsItsOwnCopy) {
    QStringList kept;
    dd->OnDrop = [&](TJvDragDropW*, QPoint, QStringList names) {
        names.clear();
        kept = names;
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a"))});
    SendDrop(target.get(), data);
    dd->OnDrop = [&](TJvDragDropW*, QPoint, QStringList names) { kept = names; };
    SendDrop(target.get(), data);
    EXPECT_EQ(kept, QStringList{QStringLiteral("/m/a")});
}

// With AcceptDrag off, both events are refused and neither callback runs. Switching it back on
// serves the same data again.
TEST_F(FileDrop, RefusedWhileAcceptDragIsOff) {
    dd->SetAcceptDrag(false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a.mp3"))});
    data.setText(QStringLiteral("/m/a.mp3"));
    const DropResult r = SendDrop(target.get(), data);
    EXPECT_FALSE(r.EnterAccepted);
    EXPECT_FALSE(r.DropAccepted);
    EXPECT_TRUE(drops.empty());
    EXPECT_TRUE(texts.isEmpty());

    dd->SetAcceptDrag(true);
    EXPECT_TRUE(SendDrop(target.get(), data).DropAccepted);
    EXPECT_EQ(drops.size(), 1u);
}

// Text is taken only when OnDropText is set. Otherwise the enter event stays ignored, and the
// widget's own handling decides.
TEST_F(FileDrop, TextWithoutTextHandlerGoesToTheTargetsOwnHandling) {
    dd->OnDropText = nullptr;
    QMimeData text;
    text.setText(QStringLiteral("abc"));
    EXPECT_FALSE(SendDrop(target.get(), text).EnterAccepted);
}

// Destroying the target clears DropTarget, so the component keeps no dangling pointer, and a new
// target is then served. Setting the target to null turns off that widget's acceptDrops and stops
// the callbacks.
TEST_F(FileDrop, DestroyedTargetLeavesNoneAndANewOneIsServed) {
    target.reset();
    EXPECT_EQ(dd->DropTarget(), nullptr);
    QWidget other;
    dd->SetDropTarget(&other);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a"))});
    EXPECT_TRUE(SendDrop(&other, data).DropAccepted);
    EXPECT_EQ(drops.size(), 1u);

    dd->SetDropTarget(nullptr);
    EXPECT_FALSE(other.acceptDrops());
    EXPECT_FALSE(SendDrop(&other, data).DropAccepted);
    EXPECT_EQ(drops.size(), 1u);
}
