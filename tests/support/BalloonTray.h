// A tray that is always there and only records the texts of its balloons.
#pragma once

#include <QString>
#include <QStringList>

#include "core/uzelkNotifyMgr.h"

// A tray for tests: always available and visible, deaf to hints and visibility calls. It appends
// each balloon's text to a list the test owns, which must outlive it.
class BalloonTray : public TzelkTrayIcon {
public:
    explicit BalloonTray(QStringList& balloons) : balloons_(balloons) {}
    bool IsAvailable() const override { return true; }
    void SetHint(const QString&) override {}
    // Only the active flag is kept, so Active() returns what was last set.
    void SetActive(bool active) override { active_ = active; }
    bool Active() const override { return active_; }
    void SetClickRestores(bool) override {}
    void HideApplication() override {}
    void ShowApplication() override {}
    bool ApplicationVisible() const override { return true; }
    void ShowBalloon(const QString&, const QString& text, TzelkNotifyKind, int) override {
        balloons_ << text;
    }
    void HideBalloon() override {}

private:
    QStringList& balloons_;
    bool active_ = false;
};
