/*
 * Tests the channel list: the model that turns a channel list into rows and into cells picked by
 * column caption, its sorts, search and draw roles, the view's selection and Enter key, the style
 * taken from the settings, and the helpers that cut long texts for cells and tool tips. Many tests
 * fill a model from a list built with AddChannel and read the rows back by channel name. A model
 * keeps a pointer to a setting, and sort keys made ahead are used only when they match the list
 * and columns being filled. The last tests show a view on screen and send it tool-tip events to
 * see how much of a huge text reaches the cell and the tip.
 */
#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>

#include <cmath>
#include <limits>

#include "browser/ShownText.h"
#include "browser/uzelkListStyle.h"
#include "browser/uzelkListView.h"
#include "core/uLibHTTP.h"
#include "core/uzelkConfig.h"
#include "platform/VBRegExp.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Every caption these tests use; cells are chosen by caption, so this order only fixes the column
// indexes.
const QStringList kAllColumns = {
    u"!"_s,
    u"No"_s,
    u"チャンネル名"_s,
    u"詳細"_s,
    u"リスナー/リレー"_s,
    u"ビットレート"_s,
    u"種別"_s,
    u"取得時刻"_s,
    u"コンタクトURL"_s,
    u"ストリームURL"_s,
    u"ダイレクトストリームURL"_s,
    u"チャットURL"_s,
    u"統計URL"_s,
    u"ハッシュ"_s,
    u"詳細(Playingなし)"_s,
    u"Playing"_s,
    u"YpAddr"_s,
    u"配信時間"_s,
};

// The list owns the channel; the returned pointer stays valid while the list lives. Each hash is
// the name plus "-hash", which the RowOfHash checks rely on.
TzelkChItem* AddChannel(TzelkChList& list, const QString& name, int listeners = 0,
                        TzelkRank rank = rkNone) {
    auto c = std::make_unique<TzelkChItem>();
    c->Name = name;
    c->Hash = name + u"-hash"_s;
    c->Listeners = listeners;
    c->Rank = rank;
    TzelkChItem* p = c.get();
    list.Add(std::move(c));
    return p;
}

QStringList Names(const TzelkChListModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.Channel(r)->Name;
    return out;
}

class ListModelTest : public ::testing::Test {
protected:
    // A setting on a path that does not exist, with an empty font; declared before the model, it
    // outlives the model that points at it.
    ListModelTest() : setting(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; }) {
        model.Setting = &setting;
        model.SetColumns(kAllColumns);
    }
    // Column index of a caption among the current columns, -1 when absent.
    int Col(const QString& caption) const { return model.FindColumn(caption); }

    TzelkSetting setting;
    TzelkChList list;
    TzelkChListModel model;
};

}  // namespace

TEST_F(ListModelTest, CellsByCaption) {
    // Entities in the name show which cells decode them: the name cell gives "A&B", the hash keeps
    // "A&amp;B-hash".
    TzelkChItem* c = AddChannel(list, u"A&amp;B"_s, 12, rkNew);
    c->Relays = 3;
    c->No = 7;
    c->Genre = u"game"_s;
    c->Description = u"desc &lt;x&gt;"_s;
    c->Playing = u"Playing: song &amp; dance"_s;
    c->Comment = u"c&amp;d"_s;
    c->BitrateText = u"500"_s;
    c->ChType = u"FLV"_s;
    c->TimeStamp = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(7, 9)));
    c->ContactURL = u"http://c/"_s;
    c->YpAddr = u"http://yp/"_s;
    c->BroadcastTime = u"1:30"_s;
    auto* bare = AddChannel(list, u"bare"_s);
    model.Fill(list);

    const TzelkChItem& d = *c;
    // The description cell joins the decoded description, the playing text and the comment with
    // single blanks; the Playing cell drops the "Playing: " prefix and appends the comment
    // undecoded; the time shows as month/day hour:minute.
    const struct {
        QString caption;
        QString cell;
    } cases[] = {
        {u"!"_s, u"4"_s},
        {u"No"_s, u"7"_s},
        {u"チャンネル名"_s, u"A&B"_s},
        {u"詳細"_s, HtmlDecode(d.GetDescriptionText()) + u" Playing: song & dance c&d"_s},
        {u"リスナー/リレー"_s, u"12 / 3"_s},
        {u"ビットレート"_s, u"500"_s},
        {u"種別"_s, u"FLV"_s},
        {u"取得時刻"_s, u"03/05 07:09"_s},
        {u"コンタクトURL"_s, u"http://c/"_s},
        {u"ハッシュ"_s, u"A&amp;B-hash"_s},
        {u"詳細(Playingなし)"_s, HtmlDecode(d.GetDescriptionText())},
        {u"Playing"_s, u"song & dance c&amp;d"_s},
        {u"YpAddr"_s, u"http://yp/"_s},
        {u"配信時間"_s, u"1:30"_s},
    };
    for (const auto& k : cases)
        EXPECT_EQ(model.Cell(0, Col(k.caption)), k.cell) << k.caption.toStdString();
    // Nothing to join: the description is empty, the playing cell one blank.
    EXPECT_EQ(model.Cell(1, Col(u"詳細"_s)), QString());
    EXPECT_EQ(model.Cell(1, Col(u"Playing"_s)), u" "_s);
    (void)bare;

    // "!" elsewhere than first, or an unknown caption: an empty cell.
    model.SetColumns({u"チャンネル名"_s, u"!"_s, u"unknown"_s});
    model.Fill(list);
    EXPECT_EQ(model.Cell(0, 0), u"4"_s);
    EXPECT_EQ(model.Cell(0, 1), QString());
    EXPECT_EQ(model.Cell(0, 2), QString());
    // FindColumn matches the whole caption exactly; a caption index past the three columns gives
    // an empty text.
    EXPECT_EQ(model.FindColumn(u"チャンネル名"_s), 0);
    EXPECT_EQ(model.FindColumn(u"ちゃんねる"_s), -1);
    EXPECT_EQ(model.ColumnCaption(5), QString());
}

TEST_F(ListModelTest, HiddenChannelsAreNotListed) {
    AddChannel(list, u"a"_s);
    // A channel marked ListDisable gets no row.
    AddChannel(list, u"b"_s)->ListDisable = true;
    AddChannel(list, u"c"_s);
    model.Fill(list);
    EXPECT_EQ(Names(model), (QStringList{u"a"_s, u"c"_s}));
}

TEST_F(ListModelTest, EachSortRuleBothWaysWithStableTies) {
    // The setting's YpList takes both items; their order, one then two, is what YpAddr sorts by.
    auto* yp1 = new TzelkYpItem;
    yp1->Url = u"http://one/"_s;
    auto* yp2 = new TzelkYpItem;
    yp2->Url = u"http://two/"_s;
    setting.YpList.Add(std::unique_ptr<TzelkYpItem>(yp1));
    setting.YpList.Add(std::unique_ptr<TzelkYpItem>(yp2));

    // Names give the list order, so ties show up as kept order.
    TzelkChItem* a = AddChannel(list, u"a"_s, 5, rkNew);
    TzelkChItem* b = AddChannel(list, u"b"_s, 9, rkNone);
    TzelkChItem* c = AddChannel(list, u"c"_s, 5, rkNew);
    TzelkChItem* d = AddChannel(list, u"d"_s, 1, rkNew);
    a->No = 10, b->No = 2, c->No = 2, d->No = 33;
    a->Bitrate = 300, b->Bitrate = 100, c->Bitrate = 300, d->Bitrate = 200;
    a->BroadcastTime = u"2:00"_s, b->BroadcastTime = u"0:30"_s, c->BroadcastTime = u"x"_s,
    d->BroadcastTime = u"0:30"_s;
    a->YpAddr = u"http://two/"_s, b->YpAddr = u"http://one/"_s, c->YpAddr = u"http://none/"_s,
    d->YpAddr = u"http://two/"_s;
    a->ChType = u"b"_s, b->ChType = u"B"_s, c->ChType = u"a"_s, d->ChType = u"b"_s;

    // For No, b and c both hold 2, a 10 and d 33, so ascending gives bcad and descending dabc: the
    // tied b and c keep list order both ways rather than reversing.
    const struct {
        QString caption;
        QString ascending;
        QString descending;
    } cases[] = {
        {u"!"_s, u"bdac"_s, u"acdb"_s},                // rank, then listeners
        {u"No"_s, u"bcad"_s, u"dabc"_s},               // numbers, not text
        {u"リスナー/リレー"_s, u"bacd"_s, u"dacb"_s},  // most listeners first
        {u"ビットレート"_s, u"bdac"_s, u"acdb"_s},
        {u"配信時間"_s, u"cbda"_s, u"abdc"_s},  // no span counts 0
        {u"YpAddr"_s, u"cbad"_s, u"adbc"_s},    // directory order, unknown first
        {u"種別"_s, u"cadb"_s, u"badc"_s},      // case-sensitive collation
    };
    // Each direction starts from a fresh fill, so no result depends on the previous sort.
    for (const auto& k : cases) {
        model.Fill(list);
        model.Sort(Col(k.caption), true);
        EXPECT_EQ(Names(model).join(QString()), k.ascending) << k.caption.toStdString();
        model.Fill(list);
        model.Sort(Col(k.caption), false);
        EXPECT_EQ(Names(model).join(QString()), k.descending) << k.caption.toStdString();
    }

    // A column that is not shown sorts nothing.
    model.Fill(list);
    // -1 and 99 both fall outside the columns, and neither changes the filled order abcd.
    model.Sort(-1, true);
    model.Sort(99, true);
    EXPECT_EQ(Names(model).join(QString()), u"abcd"_s);
}

TEST(CompareFloat, NaNIsEqualToNaNAndBelowNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares equal to NaN and below numbers, -1e300 included; both helpers return only the
    // sign.
    EXPECT_EQ(CompareFloat(nan, nan), 0);
    EXPECT_EQ(CompareFloat(nan, -1e300), -1);
    EXPECT_EQ(CompareFloat(2, nan), 1);
    EXPECT_EQ(CompareFloat(1.5, 1.5), 0);
    EXPECT_EQ(CompareInt(3, 2), 1);
    EXPECT_EQ(CompareInt(-3, 2), -1);
}

TEST_F(ListModelTest, RawChannelsGoLastInTheirOrder) {
    // Types raw, RAW and raw for r1 to r3 and rawx for a and b.
    for (const char16_t* n : {u"r1", u"a", u"r2", u"b", u"r3"}) {
        TzelkChItem* c = AddChannel(list, QString::fromUtf16(n));
        c->ChType =
            c->Name.startsWith(u'r') ? (c->Name == u"r2"_s ? u"RAW"_s : u"raw"_s) : u"rawx"_s;
    }
    model.Fill(list);
    model.MoveRawToBottom();
    // Raw rows go to the end in the order they had; the others keep theirs.
    EXPECT_EQ(Names(model), (QStringList{u"a"_s, u"b"_s, u"r1"_s, u"r2"_s, u"r3"_s}));
}

TEST(IsRawChannel, TheTypeLowerCasedIsRaw) {
    for (const QString& type : {u"raw"_s, u"RAW"_s, u"rAw"_s, u"Raw"_s, u"rawx"_s, u"ra"_s,
                                u" raw"_s, QString(), u"ｒａｗ"_s, u"ＲＡＷ"_s, u"flv"_s}) {
        TzelkChItem c;
        c.ChType = type;
        // Only the word raw in ASCII letters of any case counts; rawx, a leading blank and
        // full-width letters, which toLower leaves full-width, do not.
        EXPECT_EQ(IsRawChannel(c), type.toLower() == u"raw"_s) << type.toStdString();
    }
}

// The fetch worker makes a list's sort keys ahead; a fill takes them only
// for the list and the columns they were made for, and then sorts as it
// sorts with keys of its own.
TEST_F(ListModelTest, SortKeysMadeAheadSortAsTheListDoes) {
    auto* yp = new TzelkYpItem;
    yp->Url = u"http://one/"_s;
    setting.YpList.Add(std::unique_ptr<TzelkYpItem>(yp));
    const QStringList ypUrls{u"http://one/"_s};
    const struct {
        const char16_t* name;
        int listeners;
        TzelkRank rank;
        const char16_t* broadcast;
        const char16_t* type;
    } channels[] = {
        {u"b&amp;x", 5, rkNew, u"2:00", u"raw"}, {u"B", 9, rkNone, u"0:30", u"FLV"},
        {u"é", 5, rkNew, u"x", u"wmv"},          {u"a", 1, rkUp, u"0:30", u"RAW"},
        {u"hidden", 7, rkNone, u"", u"flv"},     {u"b&amp;x", 2, rkChange, u"10:00", u"flv"},
        {u"日本", 5, rkNew, u"1:00", u"wmv"},
    };
    int n = 0;
    // No counts down from 7, Bitrate cycles 0, 100, 200, YpAddr alternates between an unknown
    // address and the known one, and the repeated name b&amp;x makes a tie.
    for (const auto& c : channels) {
        TzelkChItem* ch = AddChannel(list, QString::fromUtf16(c.name), c.listeners, c.rank);
        ch->No = 7 - n;
        ch->Bitrate = 100 * (n % 3);
        ch->BroadcastTime = QString::fromUtf16(c.broadcast);
        ch->ChType = QString::fromUtf16(c.type);
        ch->YpAddr = n % 2 ? u"http://one/"_s : u"http://none/"_s;
        ch->ListDisable = ch->Name == u"hidden"_s;
        ++n;
    }
    // With the name, "No" and "YpAddr" rules in the first column too.
    for (const QStringList& columns :
         {kAllColumns, QStringList{u"チャンネル名"_s, u"!"_s, u"No"_s},
          QStringList{u"No"_s, u"YpAddr"_s}, QStringList{u"YpAddr"_s, u"詳細"_s}}) {
        model.SetColumns(columns);
        for (int column = 0; column < columns.size(); ++column)
            for (const bool ascending : {true, false}) {
                model.Fill(list);
                model.Sort(column, ascending);
                const QStringList here = Names(model);
                // Keys made ahead for the same list and columns must sort exactly as the model's
                // own keys did.
                const TzelkListSortKeys ahead =
                    TzelkListSortKeys::Make(list, columns, {column}, &ypUrls);
                model.Fill(list, &ahead);
                model.Sort(column, ascending);
                EXPECT_EQ(Names(model), here) << columns[column].toStdString() << ascending;
            }
    }

    // Keys made before the names changed show that they serve, and only
    // where they fit.
    model.SetColumns(kAllColumns);
    const int name = Col(u"チャンネル名"_s);
    const TzelkListSortKeys ahead = TzelkListSortKeys::Make(list, kAllColumns, {name}, &ypUrls);
    // Renamed after the keys were made: keys still in use sort zzz where b&x stood, keys ignored
    // sort by the new name.
    list.GetItem(0)->Name = u"zzz"_s;
    const QStringList byOldNames{u"a"_s,       u"B"_s, u"zzz"_s,
                                 u"b&amp;x"_s, u"é"_s, u"日本"_s};  // zzz where "b&x" stood
    const QStringList byNewNames{u"a"_s, u"B"_s, u"b&amp;x"_s, u"é"_s, u"zzz"_s, u"日本"_s};
    model.Fill(list, &ahead);
    model.Sort(name, true);
    EXPECT_EQ(Names(model), byOldNames);
    TzelkListSortKeys otherColumns = ahead;
    // With a column dropped the keys no longer fit these columns, so the fill ignores them.
    otherColumns.Columns.removeLast();
    model.Fill(list, &otherColumns);
    model.Sort(name, true);
    EXPECT_EQ(Names(model), byNewNames);
    TzelkChList other;
    for (const TzelkChItem* c : list.Items())
        if (!c->ListDisable) AddChannel(other, c->Name);
    // Another list with the same names does not fit either.
    model.Fill(other, &ahead);
    model.Sort(name, true);
    EXPECT_EQ(Names(model), byNewNames);
}

TEST_F(ListModelTest, SearchMarksAndLiftsHits) {
    AddChannel(list, u"xyz"_s);
    AddChannel(list, u"Apple"_s);
    TzelkChItem* c = AddChannel(list, u"q"_s);
    c->Comment = u"banana"_s;
    AddChannel(list, u"zzz"_s)->Found = true;
    VBRegExp re;

    model.Fill(list);
    // A falsy result means no error. "a" matches ignoring case, in names (Apple) and comments (q's
    // banana); hits move to the top in list order and show bold.
    ASSERT_FALSE(model.Search(u"a"_s, re, true));
    EXPECT_EQ(Names(model), (QStringList{u"Apple"_s, u"q"_s, u"xyz"_s, u"zzz"_s}));
    EXPECT_TRUE(model.Channel(0)->Found);
    EXPECT_TRUE(model.Channel(1)->Found);
    // The Found flag left on zzz is cleared because zzz has no hit.
    EXPECT_FALSE(model.Channel(3)->Found);
    EXPECT_TRUE(model.data(model.index(0, 2), Qt::FontRole).value<QFont>().bold());

    // Without move-up the order stays; a blank pattern only clears.
    model.Fill(list);
    ASSERT_FALSE(model.Search(u"A"_s, re, false));
    EXPECT_EQ(Names(model), (QStringList{u"xyz"_s, u"Apple"_s, u"q"_s, u"zzz"_s}));
    ASSERT_FALSE(model.Search(u"  "_s, re, true));
    for (const TzelkChItem* ch : list.Items())
        EXPECT_FALSE(ch->Found);

    // An unbalanced parenthesis fails, and the error carries a message.
    const auto error = model.Search(u"(a"_s, re, true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
}

TEST_F(ListModelTest, SelectionFollowsItsChannelThroughSorts) {
    AddChannel(list, u"a"_s, 1);
    AddChannel(list, u"b"_s, 2);
    AddChannel(list, u"c"_s, 3);
    TzelkListView view;
    view.Model().SetColumns(kAllColumns);
    view.Model().Fill(list);
    view.SelectRow(0);
    ASSERT_EQ(view.SelectedChannel()->Name, u"a"_s);
    // This sort puts most listeners first, so a, with 1, moves to row 2 and the selection moves
    // with it.
    view.Model().Sort(view.Model().FindColumn(u"リスナー/リレー"_s), true);
    EXPECT_EQ(view.SelectedRow(), 2);
    EXPECT_EQ(view.SelectedChannel()->Name, u"a"_s);
    EXPECT_EQ(view.Model().RowOfHash(u"b-hash"_s), 1);
    // An empty hash matches no row.
    EXPECT_EQ(view.Model().RowOfHash(QString()), -1);
}

TEST_F(ListModelTest, ReturnOrKeypadEnterWithoutOtherModifiersOpensTheChannel) {
    AddChannel(list, u"a"_s);
    TzelkListView view;
    view.Model().SetColumns(kAllColumns);
    view.Model().Fill(list);
    view.SelectRow(0);
    int opened = 0;
    view.OnEnterKey = [&] { ++opened; };
    // Return or Enter opens with no modifier or only the keypad one; Shift or Ctrl stops it, and
    // Space does not open.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Enter, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::ShiftModifier, false},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, false},
        {Qt::Key_Space, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        opened = 0;
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(opened, c.opens ? 1 : 0) << c.key << " " << c.modifiers.toInt();
    }
}

TEST_F(ListModelTest, DrawRolesFollowTheChannelAndTheSettings) {
    setting.TextLinkColor = 0x0000FF;   // red
    setting.TextVisitColor = 0x00FF00;  // green
    TzelkChItem* c = AddChannel(list, u"n"_s);
    c->ContactURL = u"http://c/"_s;
    c->Visited = true;
    c->Is2chURL = true;
    c->ColorEnabled = true;
    c->Color = 0xFF0000;  // blue
    c->ColorTextEnabled = true;
    c->ColorText = 0x000000;
    c->DirectStreamURL = u"http://d/"_s;
    model.Fill(list);
    const QModelIndex name = model.index(0, Col(u"チャンネル名"_s));
    const QModelIndex type = model.index(0, Col(u"種別"_s));
    const QModelIndex other = model.index(0, Col(u"No"_s));
    // The visited name takes TextVisitColor, the type column TextLinkColor, and other cells the
    // channel's ColorText on its Color background, where 0xFF0000 gives QColor(0, 0, 255).
    EXPECT_EQ(model.data(name, Qt::ForegroundRole).value<QColor>(), QColor(0, 255, 0));
    EXPECT_EQ(model.data(type, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(model.data(other, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    EXPECT_EQ(model.data(other, Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 255));
    // Only the name cell carries a font, underlined; other cells return no font role.
    EXPECT_TRUE(model.data(name, Qt::FontRole).value<QFont>().underline());
    EXPECT_FALSE(model.data(other, Qt::FontRole).isValid());
}

TEST(ApplyListViewStyle, ColoursFontAndGridFromTheSettings) {
    TzelkSetting setting(u"/nonexistent/zelk2.ini"_s, [] { return TzelkFont{}; });
    // 0x102030 becomes QColor(0x30, 0x20, 0x10): the low byte is red.
    setting.BackColor = 0x102030;
    setting.TextFontColor = clWindowText;
    setting.TextFont = TzelkFont{QString(), 13};
    setting.GridLine = true;
    TzelkListView view;
    const QString family = view.font().family();
    ApplyListViewStyle(view, setting);
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(0x30, 0x20, 0x10));
    // clWindowText leaves the palette's default text colour.
    EXPECT_EQ(view.palette().color(QPalette::Text), QPalette().color(QPalette::Text));
    EXPECT_EQ(view.font().family(), family);  // no name given: kept
    EXPECT_EQ(view.font().pointSize(), 13);
    EXPECT_TRUE(view.showGrid());
    setting.GridLine = false;
    setting.TextFont.Name = u"IPAGothic"_s;
    ApplyListViewStyle(view, setting);
    EXPECT_FALSE(view.showGrid());
    EXPECT_EQ(view.font().family(), u"IPAGothic"_s);
}

TEST(ShownText, CutsLinesAndTextsWithoutSplittingACharacter) {
    const QString pair = u"😀"_s;  // two UTF-16 units
    struct Case {
        QString text;
        qsizetype maxLines, maxChars;
        QString shown;
    };
    // Each line is cut to maxChars UTF-16 units plus …, backing off rather than splitting a pair,
    // so "ab" plus a pair at 3 units keeps "ab"; lines past maxLines collapse into one …, and a
    // trailing line break adds no line.
    const Case cases[] = {
        {u"abc"_s, 2, 3, u"abc"_s},
        {u"abcd"_s, 2, 3, u"abc…"_s},
        {u"ab"_s + pair, 2, 3, u"ab…"_s},
        {u"a"_s + pair + u"b"_s, 2, 3, u"a"_s + pair + u"…"_s},
        {u"abcd\nx\nyz"_s, 2, 3, u"abc…\nx\n…"_s},
        {u"a\nb\n"_s, 2, 3, u"a\nb\n"_s},
        {u"\n\n"_s, 5, 3, u"\n\n"_s},
        {QString(), 2, 3, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutLinesForShow(c.text, c.maxLines, c.maxChars), c.shown) << c.text.toStdString();
    // CutForShow counts the line break as a unit: five units keep "abcd" and the break; zero keeps
    // only the ….
    EXPECT_EQ(CutForShow(u"abcd\nef"_s, 5), u"abcd\n…"_s);
    EXPECT_EQ(CutForShow(u"abc"_s, 0), u"…"_s);
}

TEST(ShownText, CutsOnlyTheLinesWiderThanTheWidth) {
    const QFontMetrics metrics(QApplication::font());
    const QString wide = u"全角の文字が続く行"_s.repeated(40);
    // Three times the advance of one repeat, so each wide line must be cut and the short ones not.
    const int width = metrics.horizontalAdvance(u"全角の文字が続く行"_s) * 3;
    const QStringList lines =
        CutLinesToWidth(u"ab\n"_s + wide + u"\n\n"_s + wide + u"😀"_s, metrics, width).split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], u"ab"_s);
    EXPECT_EQ(lines[2], QString());
    for (const QString& cut : {lines[1], lines[3]}) {
        EXPECT_TRUE(cut.endsWith(u'…'));
        EXPECT_LE(metrics.horizontalAdvance(cut), width);
        // Each cut line fits the width, … included, and begins the wide text.
        EXPECT_TRUE(wide.startsWith(cut.chopped(1)));
    }
    // A trailing line break and an empty text come back unchanged.
    EXPECT_EQ(CutLinesToWidth(u"ab\n"_s, metrics, width), u"ab\n"_s);
    EXPECT_EQ(CutLinesToWidth(QString(), metrics, width), QString());
}

namespace {
// The delegate's preparation of a cell, as its paint sees it.
class OpenDelegate : public TzelkChListDelegate {
public:
    using TzelkChListDelegate::initStyleOption;
    using TzelkChListDelegate::TzelkChListDelegate;
};
}  // namespace

TEST(ListViewShown, HugeTextsStayWholeWhileCellsAndTipsDrawABoundedPart) {
    QString huge;
    // Over a million UTF-16 units mixing entities, wide characters and surrogate pairs.
    while (huge.size() < 1024 * 1024)
        huge += u"長い名前 &amp; 😀 "_s;
    TzelkChList list;
    TzelkChItem* c = AddChannel(list, huge);
    c->Description = huge;
    c->Comment = huge;
    TzelkListView view;
    view.resize(800, 400);
    TzelkChListModel& model = view.Model();
    model.SetColumns(kAllColumns);
    QString tip;
    for (int i = 0; i < 100; ++i)
        tip += huge.left(1000) + u'\n';
    // A tip of a hundred lines of a thousand units each.
    model.InfoTip = [&](const TzelkChItem&) { return tip; };
    model.Fill(list);
    view.show();
    const int name = model.FindColumn(u"チャンネル名"_s);
    const int desc = model.FindColumn(u"詳細"_s);

    EXPECT_EQ(c->Name, huge);
    // Cell keeps the whole decoded text; only the display role is cut, to at most 4097 units
    // ending in ….
    EXPECT_EQ(model.Cell(0, name), HtmlDecode(huge));  // the data stays whole
    for (const int col : {name, desc}) {
        const QString shown = model.index(0, col).data().toString();
        EXPECT_LE(shown.size(), 4097);
        EXPECT_TRUE(shown.endsWith(u'…'));
        EXPECT_TRUE(model.Cell(0, col).startsWith(shown.chopped(1)));
    }
    // At 120 pixels the delegate's prepared text is at most 122 units and still begins the full
    // cell.
    view.setColumnWidth(name, 120);
    OpenDelegate delegate(&view);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(model.index(0, name));
    delegate.initStyleOption(&option, model.index(0, name));
    EXPECT_LE(option.text.size(), 122);
    EXPECT_TRUE(model.Cell(0, name).startsWith(option.text.chopped(1)));

    const QPoint at = view.visualRect(model.index(0, name)).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString shownTip = QToolTip::text();
    // The tip length is held under 41 × 161 × 2 units.
    EXPECT_EQ(shownTip.count(u'\n'), 40);  // forty lines and "…"
    EXPECT_LE(shownTip.size(), 41 * 161 * 2);
    EXPECT_TRUE(shownTip.contains(u"…"_s));
    QToolTip::hideText();
}

TEST(ListViewShown, EveryLineOfATipIsCutToTheScreen) {
    // A comment of wide characters: its first 160 units alone outrun the screen.
    QString comment;
    while (comment.size() < 1024 * 1024)
        comment += u"長いコメント、"_s;
    TzelkChList list;
    AddChannel(list, u"短い名前"_s);
    TzelkListView view;
    view.resize(400, 200);
    TzelkChListModel& model = view.Model();
    model.SetColumns(kAllColumns);
    model.InfoTip = [&](const TzelkChItem& c) -> QString {
        return c.Name + u'\n' + comment + u"\n末尾"_s;
    };
    model.Fill(list);
    view.show();

    const QModelIndex cell = model.index(0, model.FindColumn(u"チャンネル名"_s));
    const QPoint at = view.visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QWidget* label = nullptr;
    // The tip label is found among the top-level widgets by its Qt class name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) label = w;
    ASSERT_TRUE(label);
    const QRect screen = label->screen()->availableGeometry();
    EXPECT_LE(label->width(), screen.width());
    // The label fits inside the screen's available area, however long the comment.
    EXPECT_TRUE(screen.contains(label->geometry())) << ::testing::PrintToString(label->geometry())
                                                    << " on " << ::testing::PrintToString(screen);
    // Plain lines in one paragraph that keeps them as they are.
    QString shown = QToolTip::text();
    ASSERT_TRUE(shown.startsWith(u"<p style='white-space:pre'>"_s) && shown.endsWith(u"</p>"_s));
    // Drops the opening tag up to its first > and the four characters of the closing </p>.
    shown = shown.sliced(shown.indexOf(u'>') + 1).chopped(4);
    const QStringList lines = shown.split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"短い名前"_s);
    // Only the long middle line is cut; the short first and last lines stay whole.
    EXPECT_TRUE(lines[1].endsWith(u'…'));
    EXPECT_TRUE(comment.startsWith(lines[1].chopped(1)));
    EXPECT_EQ(lines[2], u"末尾"_s);
    QToolTip::hideText();
}
