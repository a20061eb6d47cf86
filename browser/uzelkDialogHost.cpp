/*
 * Answers the dialog host's requests with Qt's modal dialogs and turns every cancel into an empty
 * optional. Rank icons and sound go to the two callables given at construction. Either callable
 * may be empty: the icon is then null and playing does nothing.
 */
#include "browser/uzelkDialogHost.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>

TzelkQtDialogHost::TzelkQtDialogHost(std::function<QIcon(int)> rankIcon,
                                     std::function<void(const QString&)> playSound)
    : rankIcon_(std::move(rankIcon)), playSound_(std::move(playSound)) {}

std::optional<QString> TzelkQtDialogHost::OpenFileName(QWidget* parent, const QString& filter,
                                                       const QString& current) {
    // The dialog opens in the current file's folder; with no current file the directory is empty
    // and Qt chooses where to start.
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString name = QFileDialog::getOpenFileName(parent, QString(), dir, filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QColor> TzelkQtDialogHost::ChooseColor(QWidget* parent, const QColor& initial) {
    const QColor c = QColorDialog::getColor(initial, parent);
    // QColorDialog signals a cancel with an invalid colour, so only a valid one is returned.
    if (!c.isValid()) return std::nullopt;
    return c;
}

std::optional<QFont> TzelkQtDialogHost::ChooseFont(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent);
    // Only the ok flag tells a cancel from a choice.
    if (!ok) return std::nullopt;
    return f;
}

void TzelkQtDialogHost::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QApplication::applicationDisplayName(), text);
}

QIcon TzelkQtDialogHost::RankIcon(int rank) {
    return rankIcon_ ? rankIcon_(rank) : QIcon();
}

void TzelkQtDialogHost::PlaySound(const QString& fileName) {
    if (playSound_) playSound_(fileName);
}
