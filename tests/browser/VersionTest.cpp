#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

#include <dlfcn.h>

#include "browser/uzelkVersion.h"
#include "core/uzelkPCRaw.h"
#include "tests/fakepcraw/FakePCRaw.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(VersionTest, LabelsComeFromTheCompiledTable) {
    QMainWindow owner;
    owner.setWindowTitle(u"zelk title"_s);
    TzelkVersion box(nullptr, nullptr, &owner);
    ASSERT_EQ(box.FormShow(), std::nullopt);
    EXPECT_EQ(box.windowTitle(), u"zelk title"_s);
    EXPECT_EQ(box.LabelOriginalFilename->text(), u"zelk2"_s);
    EXPECT_EQ(box.LabelProductName->text(), u"zelk2"_s);
    EXPECT_EQ(box.LabelVersionTitle->text(), u"Version."_s);
    EXPECT_EQ(box.LabelDescription->text(), u"フリーソフトです"_s);
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s)
                    .match(box.LabelVersion->text())
                    .hasMatch())
        << box.LabelVersion->text().toStdString();
    EXPECT_EQ(box.GetVersionString(10), box.LabelVersion->text()) << "ProductVersion";
    EXPECT_EQ(box.GetVersionString(2), u"zelk"_s) << "FileDescription";
    EXPECT_EQ(box.GetVersionString(1), QString()) << "CompanyName";
    EXPECT_EQ(TzelkVersionResource::Program().Translation, u"041103A4"_s);
    EXPECT_TRUE(box.JvMemoPowerdBy->isReadOnly());
    EXPECT_GE(box.width(), 298);
    EXPECT_GE(box.height(), 221);
}

TEST(VersionTest, CreditsWithoutAndWithThePCRawLibrary) {
    const QStringList without = TzelkVersion::CreditLines(false, QString());
    ASSERT_GE(without.size(), 7);
    EXPECT_TRUE(without.first().startsWith(u"Qt ("_s)) << without.first().toStdString();
    EXPECT_EQ(without.last(), u"詳しい情報はREADME.mdを参照のこと"_s);
    EXPECT_EQ(without.at(without.size() - 2), QString());
    const QRegularExpression creditLine(u"^[^()]+ \\([^()]+\\)$"_s);
    for (const QString& line : without.mid(0, without.size() - 2))
        EXPECT_TRUE(creditLine.match(line).hasMatch()) << line.toStdString();
    for (const QString& name : {u"Qt WebEngine ("_s, u"libcurl ("_s, u"PCRE2 ("_s, u"zlib ("_s})
        EXPECT_EQ(without.filter(name).size(), 1) << name.toStdString();
    EXPECT_TRUE(without.filter(u"Qt WebEngine ("_s).first().contains(u"Chromium "_s));

    // The fake library reports 1.2.3.4; loading it by path first lets the
    // test set what it reports.
    const QString folder = QStringLiteral(ZELK_FAKE_PCRAW_DIR) + u"/whole"_s;
    void* handle = dlopen((folder + u"/libpcraw.so"_s).toLocal8Bit().constData(), RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    auto control = reinterpret_cast<FakePCRawControlFn>(dlsym(handle, "FakePCRawControl"));
    control()->version = 0x01020304;
    TzelkPCRaw pcraw(folder);
    ASSERT_TRUE(pcraw.PCRawLoaded);

    TzelkVersion box(nullptr, &pcraw, nullptr);
    ASSERT_EQ(box.FormShow(), std::nullopt);
    const QStringList with = box.JvMemoPowerdBy->toPlainText().split(u'\n');
    EXPECT_EQ(with.first(), u"libpcraw.so (1.2.3.4)"_s);
    EXPECT_EQ(with.mid(1), without);

    TzelkVersion plain(nullptr, nullptr, nullptr);
    ASSERT_EQ(plain.FormShow(), std::nullopt);
    EXPECT_EQ(plain.JvMemoPowerdBy->toPlainText().split(u'\n'), without);
    dlclose(handle);
}

TEST(VersionTest, ATableWithoutTranslationFailsAndAnEmptyOneGivesEmptyLabels) {
    TzelkVersionResource noTranslation;
    noTranslation.Strings.insert(u"FileVersion"_s, u"1.0"_s);
    QStringList errors;
    const auto showError = [&errors](const QString& e) { errors << e; };
    ExecuteVersionBox(nullptr, nullptr, nullptr, showError, &noTranslation);
    EXPECT_EQ(errors, QStringList{u"情報の取得に失敗しました"_s});
    EXPECT_EQ(zelkVersion, nullptr) << "freed after a failed opening";

    const TzelkVersionResource none;
    TzelkVersion box(nullptr, nullptr, nullptr, &none);
    ASSERT_EQ(box.FormShow(), std::nullopt);
    EXPECT_EQ(box.LabelOriginalFilename->text(), QString());
    EXPECT_EQ(box.LabelVersion->text(), QString());
}

TEST(VersionTest, OneBoxAtATimeRecomputedAtEachOpening) {
    QMainWindow owner;
    int opened = 0;
    TzelkVersion* first = nullptr;
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, [&] {
            ASSERT_NE(zelkVersion, nullptr);
            ++opened;
            first = zelkVersion;
            EXPECT_EQ(zelkVersion->LabelProductName->text(), u"zelk2"_s);
            // A second request while the box is open shows nothing more.
            ExecuteVersionBox(&owner, nullptr, nullptr, nullptr);
            EXPECT_EQ(zelkVersion, first);
            zelkVersion->accept();
        });
        ExecuteVersionBox(&owner, nullptr, nullptr, nullptr);
        EXPECT_EQ(zelkVersion, nullptr);
    }
    EXPECT_EQ(opened, 2);
}

}  // namespace
