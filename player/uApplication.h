// The player's application object: an exception raised by a command, a timer
// or an event handler never crosses the event loop; it is logged and shown.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QWidget;

// Runs deliver; when it throws, report gets the exception's text and the result is false.
bool DeliverGuarded(const std::function<bool()>& deliver,
                    const std::function<void(const QString& text)>& report);
// A non-modal critical message owned by owner (plain text), and the debug log.
void ShowExceptionMessage(QWidget* owner, const QString& title, const QString& text);

class TtovanApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
