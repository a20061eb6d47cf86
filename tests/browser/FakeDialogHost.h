// Answers the dialogs' questions from queues the test fills; records what
// was shown and played.
#pragma once

#include <QPixmap>
#include <QStringList>

#include <deque>

#include "browser/uzelkDialogHost.h"

// Stands in for the platform dialogs: each chooser first records the value it was offered, then
// pops the next queued answer, so a test queues answers before the click that asks for them.
class FakeDialogHost : public TzelkDialogHost {
public:
    // One queue per chooser; a queued nullopt, or an empty queue, gives the dialog code an empty
    // answer, which the tests treat as a cancel.
    std::deque<std::optional<QString>> Files;
    std::deque<std::optional<QColor>> Colors;
    std::deque<std::optional<QFont>> Fonts;
    QStringList FileFilters;
    QList<QColor> ColorsOffered;
    QList<QFont> FontsOffered;
    QStringList Messages;
    QStringList Played;

    std::optional<QString> OpenFileName(QWidget*, const QString& filter, const QString&) override {
        FileFilters << filter;
        return take(Files);
    }
    std::optional<QColor> ChooseColor(QWidget*, const QColor& initial) override {
        ColorsOffered << initial;
        return take(Colors);
    }
    std::optional<QFont> ChooseFont(QWidget*, const QFont& initial) override {
        FontsOffered << initial;
        return take(Fonts);
    }
    void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
    // A plain 16-by-16 swatch with hue rank × 40, so rank 2 gives hue 80.
    QIcon RankIcon(int rank) override {
        QPixmap pm(16, 16);
        pm.fill(QColor::fromHsv(rank * 40, 200, 200));
        return QIcon(pm);
    }
    void PlaySound(const QString& fileName) override { Played << fileName; }

private:
    // Moves the front answer out and pops it; with nothing queued the result stays empty.
    template <typename T>
    static std::optional<T> take(std::deque<std::optional<T>>& q) {
        std::optional<T> v;
        if (!q.empty()) {
            v.swap(q.front());
            q.pop_front();
        }
        return v;
    }
};
