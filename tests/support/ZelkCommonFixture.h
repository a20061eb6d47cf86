// A program folder in a temporary directory (the nine rank icons, empty
// templates) and the fakes the service object is built with.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/uzelkCommon.h"
#include "core/uzelkConfig.h"
#include "platform/UrlOpener.h"
#include "tests/support/FakeProcessLauncher.h"
#include "tests/support/FakeUrlOpener.h"
#include "tests/support/TempDir.h"

// Records every call the common UI receives in its lists and answers with iconsLoad or typed,
// which a test sets beforehand. ZelkCommonFixture fills icons/ with one file per RankIconFiles
// entry, each holding the bytes "ico", creates an empty templates/, and opens a TzelkSetting on
// zelk2.ini there. make() builds a TzelkCommon over services() and hands it that setting, which
// the fixture keeps owning. The services point at the fixture's own fakes, so the fixture must
// outlive every object made from it.
class FakeCommonUi : public TzelkCommonUi {
public:
    bool AddRankIcon(const QString& fileName) override {
        icons << fileName;
        return iconsLoad;
    }
    void PlayWave(const QString& fileName) override { waves << fileName; }
    std::optional<QString> InputBox(const QString& caption, const QString& prompt,
                                    const QString&) override {
        // Caption and prompt are joined by "|", for example "Name|Type a name"; the default value
        // is not recorded.
        inputs << caption + u'|' + prompt;
        return typed;
    }
    void Tell(const QString& text) override { told << text; }
    QStringList icons;
    bool iconsLoad = true;
    QStringList waves;
    QStringList inputs;
    std::optional<QString> typed;
    QStringList told;
};

class ZelkCommonFixture {
public:
    ZelkCommonFixture() {
        QDir(dir.path()).mkpath(QStringLiteral("icons"));
        QDir(dir.path()).mkpath(QStringLiteral("templates"));
        for (const QString& name : RankIconFiles)
            dir.write(QStringLiteral("icons/") + name, "ico");
        setting = std::make_unique<TzelkSetting>(dir.file(QStringLiteral("zelk2.ini")),
                                                 [] { return TzelkFont{}; });
    }

    // The program folder, ending in "/".
    QString programDir() const { return dir.path() + u'/'; }

    TzelkCommonServices services(int randomValue = 0) {
        TzelkCommonServices s;
        s.ProgramFile = dir.file(QStringLiteral("zelk2"));
        s.Launcher = &launcher;
        s.Opener = &opener;
        s.Ui = &ui;
        // The range argument is ignored, so every draw returns randomValue and tests can predict
        // each choice.
        s.Random = [randomValue](int) { return randomValue; };
        return s;
    }

    std::unique_ptr<TzelkCommon> make(int randomValue = 0) {
        auto common = std::make_unique<TzelkCommon>(services(randomValue));
        common->SetSetting(setting.get());
        return common;
    }

    TestTempDir dir;
    FakeProcessLauncher launcher;
    FakeUrlOpener opener;
    FakeCommonUi ui;
    std::unique_ptr<TzelkSetting> setting;
};
