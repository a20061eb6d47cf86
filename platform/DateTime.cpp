/*
 * Converts between Qt date-times and the day count from 1899-12-30 in local time; Now and the
 * formatter go through these conversions.
 */
#include "platform/DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;
}  // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    // For 1900-01-01 06:00 local time: 2 days plus 21600000/86400000 gives 2.25.
    return days + local.time().msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
    if (!std::isfinite(value)) return QDateTime(kEpoch, QTime(0, 0));
    double whole = std::floor(value);
    qint64 ms = std::llround((value - whole) * kMsPerDay);
    // A fraction just under one can round up to 86400000 ms; that whole day carries into the date,
    // which keeps the time of day valid.
    if (ms >= kMsPerDay) {
        whole += 1;
        ms -= kMsPerDay;
    }
    const QDate date = kEpoch.addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime Now() {
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

QString FormatMmDdHhNn(TDateTime value) {
    return QDateTimeFromDateTime(value).toString(QStringLiteral("MM/dd hh:mm"));
}
