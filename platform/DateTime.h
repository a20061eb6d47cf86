// The date-time value of the programs: days since 1899-12-30 with the time
// of day as fraction, in local time.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

using TDateTime = double;

constexpr TDateTime kOneHour = 1.0 / 24.0;
constexpr TDateTime kOneMinute = 1.0 / 1440.0;
constexpr TDateTime kOneSecond = 1.0 / 86400.0;

// A source of "now", so that code with time rules can be tested with a clock of the test's.
using TClock = std::function<TDateTime()>;

TDateTime Now();
TDateTime DateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromDateTime(TDateTime value);

// "mm/dd hh:nn", as the lists show times.
QString FormatMmDdHhNn(TDateTime value);
