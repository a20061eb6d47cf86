/*
 * Builds a modal one-line input box whose layout comes from the font's average letter size, places
 * it at a point or centred, and hands back the text when OK is pressed. WideInputQueryEx measures
 * the font, then stacks the prompt, the edit and the buttons, each placed below the bottom of the
 * one before. It sizes the form to fit them and only then positions and runs it. WideInputBoxEx
 * wraps it for callers that want a plain return value.
 */
#include "util/uLibDialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace {

// Dialog units scale with rounding to nearest, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Adding or subtracting half the divisor before the truncating division rounds halves away
    // from zero: MulDiv(1, 6, 4) gives (6+2)/4 = 2, and MulDiv(-1, 6, 4) gives (-6-2)/4 = -2.
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

}  // namespace

QPoint GetAveCharSize(const QFontMetrics& Metrics) {
    QString letters;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        letters += QChar(c);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        letters += QChar(c);
    // The total advance of all 52 letters is divided by 52, and the integer division drops the
    // remainder.
    return QPoint(Metrics.horizontalAdvance(letters) / 52, Metrics.height());
}

QPoint InputBoxPosition(QSize Dialog, int X, int Y, const QWidget* Parent, bool Center) {
    if (!Parent) {
        if (!Center) return QPoint(X, Y);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect s = screen ? screen->geometry() : QRect();
        // With no screen the rectangle is empty, so the box lands at minus half its own size.
        return QPoint(s.left() + (s.width() - Dialog.width()) / 2,
                      s.top() + (s.height() - Dialog.height()) / 2);
    }
    if (!Center) return Parent->mapToGlobal(QPoint(X, Y));
    const QRect p = Parent->isWindow() ? Parent->frameGeometry()
                                       : QRect(Parent->mapToGlobal(QPoint(0, 0)), Parent->size());
    return QPoint(p.left() + p.width() / 2 - Dialog.width() / 2,
                  p.top() + p.height() / 2 - Dialog.height() / 2);
}

bool WideInputQueryEx(const QString& Caption, const QString& Prompt, QString& Value, int X, int Y,
                      QWidget* Parent, bool Center) {
    QDialog form(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint);
    form.setWindowTitle(Caption);
    const QPoint u = GetAveCharSize(QFontMetrics(form.font()));

    auto* label = new QLabel(Prompt, &form);
    label->setWordWrap(true);
    // Horizontal units are quarters of the average width: with a width of 7, the label is 164*7/4
    // = 287 px wide.
    const int labelWidth = MulDiv(164, u.x(), 4);
    label->setGeometry(MulDiv(8, u.x(), 4), MulDiv(8, u.y(), 8), labelWidth,
                       label->heightForWidth(labelWidth));

    auto* edit = new QLineEdit(&form);
    edit->setMaxLength(255);
    edit->setText(Value);
    edit->selectAll();
    // QRect's bottom() is inclusive, so bottom()+1 is the first row below the label.
    edit->setGeometry(label->x(), label->geometry().bottom() + 1 + 5, labelWidth,
                      edit->sizeHint().height());

    const int buttonWidth = MulDiv(50, u.x(), 4);
    const int buttonHeight = MulDiv(14, u.y(), 8);
    const int buttonTop = edit->geometry().bottom() + 1 + 15;
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    ok->setGeometry(MulDiv(38, u.x(), 4), buttonTop, buttonWidth, buttonHeight);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), &form);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setGeometry(MulDiv(92, u.x(), 4), buttonTop, buttonWidth, buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

    // The width of 180 units leaves 8 units on each side of the 164-unit label.
    form.setFixedSize(MulDiv(180, u.x(), 4), cancel->geometry().bottom() + 1 + 13);
    // This runs after setFixedSize, so centring uses the final size.
    form.move(InputBoxPosition(form.size(), X, Y, Parent, Center));
    edit->setFocus();

    if (form.exec() != QDialog::Accepted) return false;
    Value = edit->text();
    return true;
}

QString WideInputBoxEx(const QString& Caption, const QString& Prompt, const QString& Default, int X,
                       int Y, QWidget* Parent, bool Center) {
    QString value = Default;
    // The result is ignored: on cancel, value still holds Default.
    WideInputQueryEx(Caption, Prompt, value, X, Y, Parent, Center);
    return value;
}
