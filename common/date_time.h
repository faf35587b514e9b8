// Dates and times. A date value is an OLE automation date: days since 1899-12-30 as a double,
// the fraction being the time of day; for a negative value the fraction still counts forward
// from its day (-1.25 is 1899-12-29 06:00). Conversion to calendar fields rounds to the nearest
// second (half a second up) and fails outside 100-01-01 .. 9999-12-31, for NaN and infinities.
// format_date_time is our own formatter of the Windows picture letters, the same on every build
// and machine locale (Chinese names: 周一/星期一, 1月, 上午/下午):
//   date picture: d dd ddd dddd M MM MMM MMMM y yy yyyy (yyy = yyyy) g gg (era: empty)
//   time picture: h hh H HH m mm s ss t tt
// Text in single quotes is copied without the quotes ('' gives a quote); every other character
// is copied unchanged (double-byte characters whole). A picture shorter than 3 bytes gives an
// empty part; each part is cut at 49 bytes without splitting a character; the result is the
// date part directly followed by the time part, "" when the date cannot be converted.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace helpers {

// Calendar fields of a date value (milliseconds 0, day_of_week filled); nullopt when out of range.
std::optional<platform::LocalDateTime> date_to_local(double date);
// Date value of calendar fields (milliseconds are ignored, as the seconds are the finest unit a
// date value keeps); nullopt when a field is out of range or the day does not exist.
std::optional<double> local_to_date(const platform::LocalDateTime& fields);

std::string format_date_time(double date, std::string_view date_picture,
                             std::string_view time_picture);

// The local time now (platform::local_now(), whole seconds) as a date value.
double now_date();
// Today as "yyyyMMdd".
std::string today_text();
// Now as "yyyyMMddHHmmss" (14 digits).
std::string make_timestamp();

}  // namespace helpers
