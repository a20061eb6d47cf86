// What the browser's dialogs ask of the desktop: the common file, colour,
// font and message dialogs, the rank icons and the sound player. Tests
// answer through a fake without showing anything.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

class TzelkDialogHost {
public:
    virtual ~TzelkDialogHost() = default;
    // filter in Qt's form: "wav files (*.wav *.WAV)"; none when cancelled.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& filter,
                                                const QString& current) = 0;
    virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) = 0;
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) = 0;
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // Indexed by TzelkRank.
    virtual QIcon RankIcon(int rank) = 0;
    virtual void PlaySound(const QString& fileName) = 0;
};

// The real dialogs; icons and sound come from the service object's side.
class TzelkQtDialogHost : public TzelkDialogHost {
public:
    TzelkQtDialogHost(std::function<QIcon(int)> rankIcon,
                      std::function<void(const QString&)> playSound);

    std::optional<QString> OpenFileName(QWidget* parent, const QString& filter,
                                        const QString& current) override;
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) override;
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    QIcon RankIcon(int rank) override;
    void PlaySound(const QString& fileName) override;

private:
    std::function<QIcon(int)> rankIcon_;
    std::function<void(const QString&)> playSound_;
};
