#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "platform/VisitedUrlStore.h"
#include "tests/support/TempDir.h"

using namespace Qt::Literals::StringLiterals;

TEST(VisitedUrlStore, PersistsAndKeepsTheNewest) {
    TestTempDir dir;
    const QString file = dir.file(u"visited.txt"_s);
    {
        VisitedUrlStore store(file, 2);
        EXPECT_FALSE(store.IsVisited(u"http://a/"_s));
        EXPECT_TRUE(store.Add(u"http://a/"_s, 1.0));
        EXPECT_TRUE(store.Add(u"http://b/日本"_s, 2.0));
        EXPECT_TRUE(store.Add(u"http://x/\r\n[evil]"_s, 4.0));  // never stored
        EXPECT_TRUE(store.Add(u"http://c/"_s, 3.0));             // drops the oldest
        EXPECT_EQ(store.Count(), 2);
    }
    VisitedUrlStore again(file, 2);
    EXPECT_FALSE(again.IsVisited(u"http://a/"_s));
    EXPECT_TRUE(again.IsVisited(u"http://b/日本"_s));
    EXPECT_TRUE(again.IsVisited(u"http://c/"_s));
    EXPECT_FALSE(again.IsVisited(u"http://x/\r\n[evil]"_s));
}

TEST(VisitedUrlStore, BrokenOrMissingFileReadsEmpty) {
    TestTempDir dir;
    VisitedUrlStore missing(dir.file(u"none.txt"_s));
    EXPECT_EQ(missing.Count(), 0);
    VisitedUrlStore broken(dir.write(u"b.txt"_s, QByteArray("garbage\n\t\nx\thttp://a/\n1.5\thttp://ok/\n")));
    EXPECT_EQ(broken.Count(), 1);
    EXPECT_TRUE(broken.IsVisited(u"http://ok/"_s));
}

TEST(VisitedUrlStore, ASurroundingBlankIsNoPartOfTheUrlBeforeAndAfterARestart) {
    TestTempDir dir;
    const QString file = dir.file(u"visited.txt"_s);
    const QString contact = u"http://bbs.example/1/ "_s;
    {
        VisitedUrlStore store(file);
        EXPECT_TRUE(store.Add(contact, 1.0));
        EXPECT_TRUE(store.Add(u"\thttp://bbs.example/2/"_s, 2.0));
        EXPECT_TRUE(store.IsVisited(contact));
        EXPECT_TRUE(store.IsVisited(u"http://bbs.example/1/"_s));
        EXPECT_TRUE(store.Add(u"http://bbs.example/1/"_s, 3.0)) << "the same visit";
        EXPECT_EQ(store.Count(), 2);
    }
    VisitedUrlStore again(file);
    EXPECT_EQ(again.Count(), 2);
    for (const QString& url : {contact, u"http://bbs.example/1/"_s, u" http://bbs.example/2/"_s,
                               u"http://bbs.example/2/"_s})
        EXPECT_TRUE(again.IsVisited(url)) << url.toStdString();
    EXPECT_FALSE(again.IsVisited(u"http://bbs.example/"_s));
}
