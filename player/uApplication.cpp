/*
 * Keeps exceptions from escaping Qt's event delivery. notify runs the base delivery through
 * DeliverGuarded. A throw becomes a warning log line and a non-modal critical box, and Qt is told
 * the event was not handled.
 */
#include "player/uApplication.h"

#include <QMessageBox>
#include <QWidget>

#include <exception>

bool DeliverGuarded(const std::function<bool()>& deliver,
                    const std::function<void(const QString& text)>& report) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        report(QString::fromStdString(e.what()));
    } catch (...) {
        report(QStringLiteral("unknown exception"));
    }
    // Reached only after one of the catches, so a delivery that threw always reports false.
    return false;
}

void ShowExceptionMessage(QWidget* owner, const QString& title, const QString& text) {
    qWarning("%s", qPrintable(text));
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
    // Plain text, so exception text holding angle brackets is not read as rich-text markup.
    box->setTextFormat(Qt::PlainText);
    // With open() rather than exec() the box does not block the event loop, and WA_DeleteOnClose
    // frees it when dismissed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool TtovanApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); },
                          [](const QString& text) {
                              // With no active window the box has no parent and takes the
                              // application name as its title.
                              QWidget* owner = QApplication::activeWindow();
                              ShowExceptionMessage(
                                  owner, owner ? owner->windowTitle() : applicationName(), text);
                          });
}
