/*
 * Checks the conversion between date values and calendar fields, and the formatting of those
 * fields into text. A date value counts days from day 0, and its fraction is the time of day. The
 * conversion tests cover rounding to whole seconds, negative values, the range ends and invalid
 * input, and a round trip over samples from the whole range. The formatting tests cover picture
 * letters, quoting, double-byte text, short pictures and the cut of long parts. They also cover
 * the injected clock and, on Windows, agreement with the system's own conversion and formatting
 * functions.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using helpers::date_to_local;
using helpers::format_date_time;
using helpers::local_to_date;
using platform::LocalDateTime;

// One second as a fraction of a day of 86400 seconds, so 0.5 * kSecond is half a second in date
// units.
constexpr double kSecond = 1.0 / 86400.0;

// Builds calendar fields with the millisecond set to zero; day_of_week is not set here, since
// local_to_date is checked only on the date and time fields.
LocalDateTime fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    LocalDateTime value;
    value.year = year;
    value.month = month;
    value.day = day;
    value.hour = hour;
    value.minute = minute;
    value.second = second;
    value.millisecond = 0;
    return value;
}

// Callers pass only valid fields, because value() needs a converted result to be present.
double date_of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return local_to_date(fields(year, month, day, hour, minute, second)).value();
}

// Prints every field, including the milliseconds and the weekday number as "w<n>", so one string
// comparison checks all of them at once; the weekday runs 6, 0, 1 over days 0, 1 and 2.
std::string text_of(const LocalDateTime& value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d w%d", value.year,
                  value.month, value.day, value.hour, value.minute, value.second, value.millisecond,
                  value.day_of_week);
    return buffer;
}

struct ConversionCase {
    double date;
    const char* expected;  // "" when the conversion fails
};

TEST(DateConversion, TurnsDateValuesIntoCalendarFields) {
    // NaN and both infinities must come back empty, since no day can be found for them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers count days from day 0, and the fraction is the time: 1.5 is the next day at
    // 43200 s, that is 12:00:00. For -1.25 the whole part picks day -1 and the .25 counts 21600 s
    // forward from it, giving 06:00 rather than 18:00.
    const ConversionCase cases[] = {
        {0.0, "1899-12-30 00:00:00.000 w6"},
        {1.5, "1899-12-31 12:00:00.000 w0"},
        {2.0, "1900-01-01 00:00:00.000 w1"},
        {25569.0, "1970-01-01 00:00:00.000 w4"},
        {45292.75, "2024-01-01 18:00:00.000 w1"},
        {36585.0, "2000-02-29 00:00:00.000 w2"},
        // Negative values: the fraction counts forward from the day.
        {-1.0, "1899-12-29 00:00:00.000 w5"},
        {-1.25, "1899-12-29 06:00:00.000 w5"},
        {-0.5, "1899-12-30 12:00:00.000 w6"},
        // Rounding to the nearest second, half a second up, with the carry into the next day.
        {0.4 * kSecond, "1899-12-30 00:00:00.000 w6"},
        {0.5 * kSecond, "1899-12-30 00:00:01.000 w6"},
        {1.5 * kSecond, "1899-12-30 00:00:02.000 w6"},
        {45292.0 + 1.4 * kSecond, "2024-01-01 00:00:01.000 w1"},
        {45292.0 + 1.6 * kSecond, "2024-01-01 00:00:02.000 w1"},
        {45292.0 + 86399.7 * kSecond, "2024-01-02 00:00:00.000 w2"},
        {-1.0 - 86399.7 * kSecond, "1899-12-30 00:00:00.000 w6"},
        // The range ends.
        {-657434.0, "0100-01-01 00:00:00.000 w5"},
        {-657434.5, "0100-01-01 12:00:00.000 w5"},
        {2958465.0, "9999-12-31 00:00:00.000 w5"},
        {2958465.0 + 86399.0 * kSecond, "9999-12-31 23:59:59.000 w5"},
        {-657435.0, ""},
        {2958466.0, ""},
        {2958465.0 + 86399.9 * kSecond, ""},
        {1e300, ""},
        {-1e300, ""},
        {nan, ""},
        {inf, ""},
        {-inf, ""},
    };
    // The range runs from the start of day -657434 to the last whole second of day 2958465. On
    // that last day, 86399.9 s rounds to 86400 s, which would carry past the end, so it is refused
    // just like the day after.
    for (const auto& c : cases) {
        // An empty result is shown as "" so it compares against the cases' empty expected text,
        // and the streamed date names the failing case.
        const auto result = date_to_local(c.date);
        EXPECT_EQ(result ? text_of(*result) : std::string(), c.expected) << "date " << c.date;
    }
}

// The inverse of the negative case above: day -1 at 06:00 gives -1.25, so the time is added as a
// fraction counting forward even on a negative day.
TEST(DateConversion, TurnsCalendarFieldsIntoDateValues) {
    EXPECT_EQ(local_to_date(fields(1899, 12, 30)), 0.0);
    EXPECT_EQ(local_to_date(fields(1899, 12, 29, 6)), -1.25);
    EXPECT_EQ(local_to_date(fields(2024, 1, 1, 18)), 45292.75);
    EXPECT_EQ(local_to_date(fields(100, 1, 1)), -657434.0);
    EXPECT_EQ(local_to_date(fields(9999, 12, 31)), 2958465.0);
    // Milliseconds are not kept.
    LocalDateTime with_ms = fields(2024, 1, 1, 18);
    // 999 ms would be almost one second more, 0.999 / 86400 of a day, so getting exactly 45292.75
    // shows that the milliseconds are dropped, neither added nor rounded.
    with_ms.millisecond = 999;
    EXPECT_EQ(local_to_date(with_ms), 45292.75);

    // Each invalid entry is out by one step: a year outside 100 to 9999, month 0 or 13, day 0 or
    // past the month's end, a February 29 in a non-leap year (1900 divides by 100 but not by 400),
    // hour 24 or -1, and minute or second 60.
    const LocalDateTime invalid[] = {
        fields(99, 12, 31),     fields(10000, 1, 1),       fields(2024, 0, 1),
        fields(2024, 13, 1),    fields(2024, 1, 0),        fields(2024, 4, 31),
        fields(1900, 2, 29),    fields(2023, 2, 29),       fields(2024, 1, 1, 24),
        fields(2024, 1, 1, -1), fields(2024, 1, 1, 0, 60), fields(2024, 1, 1, 0, 0, 60),
    };
    for (const auto& value : invalid) {
        EXPECT_FALSE(local_to_date(value).has_value()) << text_of(value);
    }
    // 2000 divides by 400 and so is a leap year, which lets its February 29 convert.
    EXPECT_TRUE(local_to_date(fields(2000, 2, 29)).has_value());
}

TEST(DateConversion, RoundTripsEverySecondOfManyDays) {
    // Days spread over the whole range (negative ones included) at times spread over the day.
    for (long long day = -657434; day <= 2958465; day += 9973) {
        for (int second = 0; second < 86400; second += 7919) {
            // On a negative day the time is subtracted, because a negative value's fraction counts
            // forward from the day: day -1 at 21600 s is -1 - 0.25 = -1.25, which is 06:00 of day
            // -1.
            const double date = day >= 0 ? static_cast<double>(day) + second * kSecond
                                         : static_cast<double>(day) - second * kSecond;
            const auto value = date_to_local(date);
            ASSERT_TRUE(value.has_value()) << date;
            // The fields must give back the exact second, which checks the rounding to whole
            // seconds as well as the day.
            EXPECT_EQ(value->hour * 3600 + value->minute * 60 + value->second, second) << date;
            const auto back = local_to_date(*value);
            ASSERT_TRUE(back.has_value()) << date;
            // 1e-9 of a day is 0.0000864 s, so the round trip must come back to the same second;
            // the tolerance only absorbs the binary error of second * kSecond.
            EXPECT_NEAR(*back, date, 1e-9) << date;
        }
    }
}

struct FormatCase {
    double date;
    std::string date_picture;
    std::string time_picture;
    std::string expected;
};

// With tt hh the hour is on a 12-hour clock: 13:45 shows as 下午 01, hour 0 shows as 12 with 上午, and
// 12:00 already counts as 下午.
TEST(FormatDateTime, FormatsThePicturesTheSystemUses) {
    const double morning = date_of(2024, 1, 5, 9, 7, 3);         // a Friday
    const double afternoon = date_of(2024, 12, 31, 13, 45, 59);  // a Tuesday
    // The last case shows that a negative date value formats like any other: -1.25 is 06:00 of the
    // day before day 0.
    const FormatCase cases[] = {
        {morning, "yyyyMMdd", "", "20240105"},
        {morning, "MM月dd日", "HH时mm分ss秒", "01月05日09时07分03秒"},
        {afternoon, "MM月dd日", "HH时mm分ss秒", "12月31日13时45分59秒"},
        {morning, "yyyyMMdd", "HHmmss", "20240105090703"},
        {afternoon, "yyyyMMdd", "HHmmss", "20241231134559"},
        {morning, "", "HHmmss", "090703"},
        {morning, "", "tt hh:mm:ss", "上午 09:07:03"},
        {afternoon, "", "tt hh:mm:ss", "下午 01:45:59"},
        {date_of(2024, 1, 5, 0, 0, 0), "", "tt hh:mm:ss", "上午 12:00:00"},
        {date_of(2024, 1, 5, 11, 59, 59), "", "tt hh:mm:ss", "上午 11:59:59"},
        {date_of(2024, 1, 5, 12, 0, 0), "", "tt hh:mm:ss", "下午 12:00:00"},
        {morning, "yyyy-MM-dd", "", "2024-01-05"},
        {-1.25, "yyyy-MM-dd", " HH:mm", "1899-12-29 06:00"},
    };
    // The date part's text comes first, and the time part's text follows with nothing put between
    // them: yyyyMMdd and HHmmss give eight and then six digits joined together.
    for (const auto& c : cases) {
        EXPECT_EQ(format_date_time(c.date, c.date_picture, c.time_picture), c.expected)
            << "'" << c.date_picture << "' '" << c.time_picture << "'";
    }
}

// The count of letters picks the form. One letter gives no leading zero and two pad to two digits.
// y and yy give the year mod 100 (9 and 09), while three or four give four digits (0100 for year
// 100). ddd and dddd give the short and long Chinese weekday names, MMM and MMMM both give the
// month with 月, gg gives nothing, and t gives the first character of 上午 or 下午.
TEST(FormatDateTime, FormatsEveryPictureLetter) {
    const double friday = date_of(2009, 3, 6, 21, 4, 5);
    const double sunday = date_of(2023, 12, 31, 8, 30, 0);
    // A quote opens literal text that runs to the next quote, or to the end if there is none
    // ('open runs to the end). Two quotes in a row give one quote, whether inside or outside
    // quoted text.
    const FormatCase cases[] = {
        {friday, "d M y", "", "6 3 9"},
        {friday, "dd MM yy", "", "06 03 09"},
        {friday, "yyy yyyy", "", "2009 2009"},
        {date_of(100, 1, 1), "yyyy yy y", "", "0100 00 0"},
        {friday, "ddd dddd", "", "周五 星期五"},
        {sunday, "ddd dddd", "", "周日 星期日"},
        {friday, "MMM MMMM", "", "3月 3月"},
        {sunday, "MMM MMMM", "", "12月 12月"},
        {friday, "ggyyyy", "", "2009"},
        {friday, "", "h hh H HH", "9 09 21 21"},
        {friday, "", "m mm s ss", "4 04 5 05"},
        {friday, "", "t tt", "下 下午"},
        {sunday, "", "t tt", "上 上午"},
        // The letters of the other part are copied as they are.
        {friday, "yyyy hh:mm", "", "2009 hh:mm"},
        {friday, "", "HH dd MM yy", "21 dd MM yy"},
        // Quoted text is copied without the quotes; '' is a quote.
        {friday, "yyyy'年'", "", "2009年"},
        {friday, "'yyyy' d", "", "yyyy 6"},
        {friday, "yy''yy", "", "09'09"},
        {friday, "'it''s' d", "", "it's 6"},
        {friday, "d 'open", "", "6 open"},
        // Bytes of double-byte characters are never read as letters: "\x81\x64" ends in 'd',
        // "\x81\x79" in 'y', "\x81\x68" in 'h'.
        {friday,
         "\x81\x64"
         "yyyy",
         "",
         "\x81\x64"
         "2009"},
        {friday, "'\x81\x79'yyyy", "",
         "\x81\x79"
         "2009"},
        {friday, "",
         "\x81\x68"
         "HH",
         "\x81\x68"
         "21"},
    };
    // The failure message quotes both pictures, so a failing case can be told apart without its
    // index.
    for (const auto& c : cases) {
        EXPECT_EQ(format_date_time(c.date, c.date_picture, c.time_picture), c.expected)
            << "'" << c.date_picture << "' '" << c.time_picture << "'";
    }
}

// A picture shorter than three bytes is dropped and gives no text: "MM", "dd", "ss", "yy" and "tt"
// each leave out their part, while the other part still shows if it is long enough.
TEST(FormatDateTime, LeavesOutShortPicturesAndCutsLongParts) {
    const double friday = date_of(2009, 3, 6, 21, 4, 5);
    EXPECT_EQ(format_date_time(friday, "MM", ""), "");
    EXPECT_EQ(format_date_time(friday, "dd", "HHmmss"), "210405");
    EXPECT_EQ(format_date_time(friday, "yyyyMMdd", "ss"), "20090306");
    EXPECT_EQ(format_date_time(friday, "yy", "tt"), "");

    // "xx" and nine "星期五|" (7 bytes each): 65 bytes, cut at 49 without splitting "五".
    std::string picture = "xx";
    std::string expected = "xx";
    for (int i = 0; i < 9; ++i) {
        picture += "dddd|";
        if (i < 6) {
            expected += "星期五|";
        }
    }
    // 2 + 6 × 7 = 44 bytes, and 星期 brings this to 48. 五 would take bytes 49 and 50, past the
    // 49-byte limit, so the cut stops one byte short rather than keep half a character.
    expected += "星期";
    ASSERT_EQ(expected.size(), 48u);
    EXPECT_EQ(format_date_time(friday, picture, ""), expected);
    // The time part on its own: "xx" and twelve "下午|" (5 bytes each), cut to exactly 49.
    std::string time_picture = "xx";
    std::string time_expected = "xx";
    for (int i = 0; i < 12; ++i) {
        time_picture += "tt|";
        if (i < 9) {
            time_expected += "下午|";
        }
    }
    // 2 + 9 × 5 = 47 bytes, and 下 adds 2 for exactly 49, so nothing is lost at the edge here.
    time_expected += "下";
    ASSERT_EQ(time_expected.size(), 49u);
    // Each part is cut on its own before the two are joined, so the result can exceed 49 bytes in
    // total.
    EXPECT_EQ(format_date_time(friday, picture, time_picture), expected + time_expected);
}

// NaN, the day before the range starts and a value well past its end all give "" for the whole
// text, the date and time parts alike.
TEST(FormatDateTime, GivesEmptyTextForDatesThatCannotBeConverted) {
    EXPECT_EQ(format_date_time(std::nan(""), "yyyyMMdd", "HHmmss"), "");
    EXPECT_EQ(format_date_time(-657435.0, "yyyyMMdd", "HHmmss"), "");
    EXPECT_EQ(format_date_time(3e6, "yyyyMMdd", "HHmmss"), "");
}

TEST(Now, ReadsTheInjectedClockInWholeSeconds) {
    LocalDateTime late = fields(2024, 3, 9, 23, 59, 59);
    late.millisecond = 999;  // must not roll the texts over into the next day
    // The clock returns fields one millisecond short of the next day while clock is in scope, so
    // any rounding up of the 999 ms would show the next day in all three results.
    platform::ScopedClock clock([late] { return late; });
    // now_date drops the milliseconds just as local_to_date does, so it equals the date built from
    // whole seconds.
    EXPECT_EQ(helpers::now_date(), date_of(2024, 3, 9, 23, 59, 59));
    EXPECT_EQ(helpers::today_text(), "20240309");
    EXPECT_EQ(helpers::make_timestamp(), "20240309235959");
}

#ifdef _WIN32
// The Windows date functions with the Chinese (PRC) locale give the same texts.
TEST(FormatDateTime, AgreesWithWindowsForTheSystemsPictures) {
    using VariantToSystemTime = INT(WINAPI*)(double, SYSTEMTIME*);
    // VariantTimeToSystemTime is looked up at run time in oleaut32.dll. Its SYSTEMTIME is the
    // reference for the fields and, through GetDateFormatA and GetTimeFormatA with the locale
    // chinese, for the texts.
    HMODULE oleaut = LoadLibraryA("oleaut32.dll");
    ASSERT_NE(oleaut, nullptr);
    const auto variant_to_system_time = reinterpret_cast<VariantToSystemTime>(
        reinterpret_cast<void*>(GetProcAddress(oleaut, "VariantTimeToSystemTime")));
    ASSERT_NE(variant_to_system_time, nullptr);

    // The dates include the two rounding cases of the conversion test, 1.4 s rounding down and
    // 86399.7 s carrying into the next day, as well as the last second of the range.
    const double dates[] = {
        date_of(2024, 1, 5, 9, 7, 3),      date_of(2024, 12, 31, 13, 45, 59),
        date_of(2000, 2, 29, 0, 0, 0),     date_of(2024, 6, 15, 12, 0, 0),
        date_of(1999, 12, 31, 23, 59, 59), date_of(1900, 3, 1, 11, 59, 59),
        date_of(2038, 1, 19, 3, 14, 8),    date_of(9999, 12, 31, 23, 59, 59),
        45292.0 + 1.4 * kSecond,           45292.0 + 86399.7 * kSecond,
    };
    const std::pair<std::string, std::string> pictures[] = {
        {"yyyyMMdd", ""},    {"MM月dd日", "HH时mm分ss秒"}, {"yyyyMMdd", "HHmmss"},
        {"", "tt hh:mm:ss"}, {"yyyy-MM-dd", ""},
    };
    const LCID chinese = 0x0804;
    for (double date : dates) {
        SYSTEMTIME time{};
        ASSERT_TRUE(variant_to_system_time(date, &time)) << date;
        const auto ours = date_to_local(date);
        ASSERT_TRUE(ours.has_value()) << date;
        EXPECT_EQ(ours->year, time.wYear) << date;
        EXPECT_EQ(ours->month, time.wMonth) << date;
        EXPECT_EQ(ours->day, time.wDay) << date;
        EXPECT_EQ(ours->hour, time.wHour) << date;
        EXPECT_EQ(ours->minute, time.wMinute) << date;
        EXPECT_EQ(ours->second, time.wSecond) << date;
        // Wine keeps the weekday of the unrounded day when the rounding carries into the next
        // day; ours is the weekday of the day it gives.
        if (std::floor(date) == std::floor(date + 0.5 * kSecond)) {
            EXPECT_EQ(ours->day_of_week, time.wDayOfWeek) << date;
        }
        for (const auto& [date_picture, time_picture] : pictures) {
            std::string expected;
            char buffer[50];
            // The system's text counts only when the picture has three or more bytes and the call
            // succeeds, the same rule by which format_date_time drops a short part.
            if (date_picture.size() >= 3 && GetDateFormatA(chinese, 0, &time, date_picture.c_str(),
                                                           buffer, sizeof buffer) > 0) {
                expected += buffer;
            }
            if (time_picture.size() >= 3 && GetTimeFormatA(chinese, 0, &time, time_picture.c_str(),
                                                           buffer, sizeof buffer) > 0) {
                expected += buffer;
            }
            EXPECT_EQ(format_date_time(date, date_picture, time_picture), expected)
                << date << " '" << date_picture << "' '" << time_picture << "'";
        }
    }
    FreeLibrary(oleaut);
}
#endif

}  // namespace
