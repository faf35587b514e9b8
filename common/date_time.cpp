// OLE automation dates <-> calendar fields (proleptic Gregorian day counts), and a formatter of
// the Windows date and time picture letters with fixed Chinese names.
#include "common/date_time.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "common/gbk_text.h"

namespace helpers {
namespace {

// Date values outside (kLowest, kHighest) cannot be converted: 100-01-01 is -657434 and
// 9999-12-31 is 2958465 (its fraction included).
constexpr double kLowest = -657435.0;
constexpr double kHighest = 2958466.0;
// Used to round the fraction of a date value to whole seconds and to carry full days.
constexpr long long kSecondsPerDay = 86400;

struct CivilDate {
    long long year;
    int month;
    int day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long days_from_civil(long long year, int month, int day) {
    // Counts years from March, so that a leap day falls last in the year; January and February
    // count as months 10 and 11 of the year before. Tracing January 1 of 1970: the year becomes
    // 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 584388 + 135080 -
    // 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // This is floor division for negative years: year -1 gives (-401) / 400 = -1, so era -1 and
    // year_of_era 399 stay non-negative.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    // (153 * m + 2) / 5 counts the days before March-based month m: m = 1 (April) gives 31.
    const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Inverse of days_from_civil. Adding 719468 moves the count's zero to March 1 of year 0. Day 0
// traces to era 4, day_of_era 135080, year_of_era 369, day_of_year 306, shifted_month 10, and so
// to month 1, day 1 of 1970.
CivilDate civil_from_days(long long days) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    // Subtracting one day per 4 years, adding one back per 100 and subtracting one per 400 removes
    // the leap days, so dividing by 365 yields the year within the 400-year era.
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    // shifted_month 0 to 9 is March to December. Values 10 and 11 are January and February, which
    // belong to the following year; hence the +1 on the year below.
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day zero of the automation dates, as a day count from the same origin; it is negative.
const long long kEpochDays = days_from_civil(1899, 12, 30);

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs month 1 to 12 for the index. local_to_date checks the month before it calls here.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Both tables are indexed by day_of_week, with 0 as Sunday, as date_to_local computes it.
constexpr std::array<std::string_view, 7> kShortDayNames = {"周日", "周一", "周二", "周三",
                                                            "周四", "周五", "周六"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"星期日", "星期一", "星期二", "星期三",
                                                           "星期四", "星期五", "星期六"};
constexpr std::string_view kMorning = "上午";
constexpr std::string_view kAfternoon = "下午";
// Pictures: parts are formatted as if into a 50-byte buffer (49 bytes and the terminator).
constexpr std::size_t kMinPicture = 3;
// A longer part is cut at a GBK character boundary, so no double-byte character is split.
constexpr std::size_t kMaxPart = 49;

enum class PictureKind { date, time };

// Zero-pads to min_digits; a wider value prints in full, so year 12345 with 4 digits keeps all
// five.
void append_number(std::string& out, long long value, int min_digits) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", min_digits, value);
    out += buffer;
}

// A letter outside the set for its part is copied as plain text, so 'm' in a date picture stays
// literal.
bool is_picture_letter(PictureKind kind, char letter) {
    if (kind == PictureKind::date) {
        return letter == 'd' || letter == 'M' || letter == 'y' || letter == 'g';
    }
    return letter == 'h' || letter == 'H' || letter == 'm' || letter == 's' || letter == 't';
}

void append_field(std::string& out, const platform::LocalDateTime& when, char letter,
                  std::size_t count) {
    // One letter prints without padding, and two or more letters pad to two digits: day 5 gives
    // "5" for 'd' and "05" for 'dd'.
    const int digits = count >= 2 ? 2 : 1;
    switch (letter) {
        case 'd':
            // 'd' and 'dd' give the day number, 'ddd' the short day name, and 'dddd' or longer the
            // long name.
            if (count <= 2) {
                append_number(out, when.day, digits);
            } else {
                const auto index = static_cast<std::size_t>(when.day_of_week);
                out += count == 3 ? kShortDayNames[index] : kLongDayNames[index];
            }
            break;
        case 'M':
            // 'MMM' and longer give the unpadded month number followed by 月.
            if (count <= 2) {
                append_number(out, when.month, digits);
            } else {
                append_number(out, when.month, 1);
                out += "月";
            }
            break;
        case 'y':
            // 'y' and 'yy' give the last two digits of the year; 'yyy' or longer gives at least
            // four digits.
            if (count <= 2) {
                append_number(out, when.year % 100, digits);
            } else {
                append_number(out, when.year, 4);
            }
            break;
        case 'g':  // the era: none in this calendar
            break;
        case 'h':
            // 12-hour clock: hour 0 and hour 12 print 12, and hour 13 prints 1.
            append_number(out, when.hour % 12 == 0 ? 12 : when.hour % 12, digits);
            break;
        case 'H':
            append_number(out, when.hour, digits);
            break;
        case 'm':
            append_number(out, when.minute, digits);
            break;
        case 's':
            append_number(out, when.second, digits);
            break;
        case 't': {
            const std::string_view word = when.hour < 12 ? kMorning : kAfternoon;
            // A single 't' keeps only the first character of the word, measured with
            // gbk::char_length so that its bytes stay whole; 'tt' or longer keeps the whole word.
            out += count == 1 ? word.substr(0, gbk::char_length(word, 0)) : word;
            break;
        }
        default:
            break;
    }
}

std::string format_part(const platform::LocalDateTime& when, std::string_view picture,
                        PictureKind kind) {
    std::string out;
    // A picture shorter than three bytes gives an empty part, so an empty time picture formats
    // only the date.
    if (picture.size() < kMinPicture) {
        return out;
    }
    std::size_t pos = 0;
    while (pos < picture.size()) {
        const char c = picture[pos];
        // A doubled quote outside quoted text prints one quote. Quoted text is copied whole
        // characters at a time until its closing quote; an unclosed quote runs to the end of the
        // picture.
        if (c == '\'') {
            // Quoted text up to the closing quote; '' inside or outside quotes is a quote.
            ++pos;
            if (pos < picture.size() && picture[pos] == '\'') {
                out += '\'';
                ++pos;
                continue;
            }
            while (pos < picture.size()) {
                if (picture[pos] == '\'') {
                    if (pos + 1 < picture.size() && picture[pos + 1] == '\'') {
                        out += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                const std::size_t length = gbk::char_length(picture, pos);
                out.append(picture.substr(pos, length));
                pos += length;
            }
            continue;
        }
        if (is_picture_letter(kind, c)) {
            std::size_t count = 1;
            // Counts the run of one letter, so "yyyy" is handled once with count 4.
            while (pos + count < picture.size() && picture[pos + count] == c) {
                ++count;
            }
            append_field(out, when, c, count);
            pos += count;
            continue;
        }
        // Other text is copied in steps of gbk::char_length bytes rather than single bytes.
        const std::size_t length = gbk::char_length(picture, pos);
        out.append(picture.substr(pos, length));
        pos += length;
    }
    return std::string(gbk::cut_at_char_boundary(out, kMaxPart));
}

}  // namespace

std::optional<platform::LocalDateTime> date_to_local(double date) {
    // Rejects NaN, infinities and values outside the exclusive bounds.
    if (!std::isfinite(date) || date <= kLowest || date >= kHighest) {
        return std::nullopt;
    }
    // The fraction counts forward from the day even for negative values.
    const double whole = std::trunc(date);
    // For negative values the fraction is taken as a positive time of day: -1.25 gives day -1 at
    // 06:00.
    const double fraction = std::fabs(date - whole);
    // Rounds to the nearest second. A fraction within half a second of a whole day rounds to
    // 86400, which the next line carries into the following day.
    const auto seconds = static_cast<long long>(std::floor(fraction * kSecondsPerDay + 0.5));
    const long long day = static_cast<long long>(whole) + seconds / kSecondsPerDay;
    const long long second_of_day = seconds % kSecondsPerDay;
    const CivilDate civil = civil_from_days(kEpochDays + day);
    // Rounding can carry past the bounds: a value just below kHighest rounds into the day after
    // the last allowed one, and the year check then refuses it.
    if (civil.year < 100 || civil.year > 9999) {
        return std::nullopt;
    }
    platform::LocalDateTime fields;
    fields.year = static_cast<int>(civil.year);
    fields.month = civil.month;
    fields.day = civil.day;
    fields.hour = static_cast<int>(second_of_day / 3600);
    fields.minute = static_cast<int>(second_of_day / 60 % 60);
    fields.second = static_cast<int>(second_of_day % 60);
    fields.millisecond = 0;
    // 1899-12-30 was a Saturday (6).
    fields.day_of_week = static_cast<int>(((day + 6) % 7 + 7) % 7);
    return fields;
}

std::optional<double> local_to_date(const platform::LocalDateTime& fields) {
    // Every field is checked, including the day against its month's length; milliseconds are
    // ignored.
    if (fields.year < 100 || fields.year > 9999 || fields.month < 1 || fields.month > 12 ||
        fields.day < 1 || fields.day > days_in_month(fields.year, fields.month) ||
        fields.hour < 0 || fields.hour > 23 || fields.minute < 0 || fields.minute > 59 ||
        fields.second < 0 || fields.second > 59) {
        return std::nullopt;
    }
    const long long day = days_from_civil(fields.year, fields.month, fields.day) - kEpochDays;
    const double time =
        static_cast<double>(fields.hour * 3600 + fields.minute * 60 + fields.second) /
        static_cast<double>(kSecondsPerDay);
    // Negative days subtract the time so that date_to_local reads the value back: day -1 at 06:00
    // gives -1.25, which splits again into day -1 and 0.25.
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

// Returns an empty string for a date out of range. Otherwise the two parts are formatted
// separately and joined with nothing between them.
std::string format_date_time(double date, std::string_view date_picture,
                             std::string_view time_picture) {
    const auto when = date_to_local(date);
    if (!when) {
        return {};
    }
    return format_part(*when, date_picture, PictureKind::date) +
           format_part(*when, time_picture, PictureKind::time);
}

// Milliseconds are dropped. If the local time is out of range, the result is 0.0, which is
// midnight of the automation day zero.
double now_date() {
    platform::LocalDateTime now = platform::local_now();
    now.millisecond = 0;
    return local_to_date(now).value_or(0.0);
}

// Only the date; the empty time picture adds nothing.
std::string today_text() {
    return format_date_time(now_date(), "yyyyMMdd", {});
}

// Date and time joined as fourteen digits with no separator.
std::string make_timestamp() {
    return format_date_time(now_date(), "yyyyMMdd", "HHmmss");
}

}  // namespace helpers
