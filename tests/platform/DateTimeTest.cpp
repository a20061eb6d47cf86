#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

#include "platform/DateTime.h"

using namespace Qt::Literals::StringLiterals;

TEST(DateTime, DayCountRoundTripAndFormat) {
    const QDateTime dt(QDate(2026, 3, 4), QTime(5, 6, 7));
    const TDateTime v = DateTimeFromQDateTime(dt);
    EXPECT_DOUBLE_EQ(v, 46085.0 + (5 * 3600 + 6 * 60 + 7) / 86400.0);
    EXPECT_EQ(QDateTimeFromDateTime(v), dt);
    EXPECT_EQ(FormatMmDdHhNn(v), u"03/04 05:06"_s);
    EXPECT_EQ(DateTimeFromQDateTime(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), 0.5);
}
