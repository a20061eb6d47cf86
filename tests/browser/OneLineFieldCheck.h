// What every one-line field of a dialog does with a line break.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

// A pasted or set text keeps its line breaks as blanks, CR LF as one.
inline void ExpectLineBreaksBecomeBlanks(QLineEdit* field) {
    using namespace Qt::Literals::StringLiterals;
    field->clear();
    QApplication::clipboard()->setText(u"a\r\nb\nc\rd"_s);
    field->paste();
    EXPECT_EQ(field->text(), u"a b c d"_s);
    field->setText(u"e\nf"_s);
    EXPECT_EQ(field->text(), u"e f"_s);
}
