/*
 * Exercises the platform clock. parse_local_date_time accepts only "YYYY-MM-DD HH:MM:SS".
 * local_now answers first from the innermost ScopedClock override, then from a rehearsal clock
 * kept in MORVEX_CLOCK as "start|epoch milliseconds when it was set" that runs on from its start,
 * and otherwise from real time. start_clock_at writes that variable and reset_clock removes it, so
 * tests that touch it use the Clock fixture, which puts the variable back afterwards. Readings
 * that must be real time are checked by bracketing them between two readings taken with the
 * rehearsal clock cleared.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include "platform/environment.h"

namespace {

// Builds a reading with milliseconds at zero; day_of_week is not set here, so tests compare it
// only on readings that came from the parser or local_now.
platform::LocalDateTime at(int year, int month, int day, int hour, int minute, int second) {
    platform::LocalDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.millisecond = 0;
    return t;
}

// Real milliseconds since the Unix epoch; subtracting an elapsed span from this backdates the
// moment a rehearsal clock claims it was set.
long long real_epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Fields go from most to least significant, so lexicographic tuple comparison orders two readings
// in time.
auto order(const platform::LocalDateTime& t) {
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

// The real clock's reading, read with no rehearsal clock set (and MORVEX_CLOCK cleared).
platform::LocalDateTime real_now() {
    // Clearing MORVEX_CLOCK first is what makes local_now fall through to real time here instead
    // of returning rehearsal time.
    platform::reset_clock();
    return platform::local_now();
}

// True when `reading` lies between two readings of the real clock: what it read is real time,
// whatever the year.
bool between(const platform::LocalDateTime& before, const platform::LocalDateTime& reading,
             const platform::LocalDateTime& after) {
    // Both ends are inclusive, so a reading that lands in the same millisecond as either bound
    // still counts as real.
    return order(before) <= order(reading) && order(reading) <= order(after);
}

// Leaves MORVEX_CLOCK as the test found it.
class Clock : public ::testing::Test {
  protected:
    // Records the variable, or that it was absent, before the test body changes it.
    void SetUp() override { saved_ = platform::get_env("MORVEX_CLOCK"); }
    void TearDown() override {
        // With nothing saved, reset_clock removes the variable (StartClockAtAndReset shows it
        // leaves get_env empty), so a value written by the test does not leak into later tests.
        if (saved_) {
            platform::set_env("MORVEX_CLOCK", *saved_);
        } else {
            platform::reset_clock();
        }
    }

  private:
    std::optional<std::string> saved_;
};

// Plain TEST because parsing reads no environment. Day of week counts Sunday as 0: 2023-12-31 is a
// Sunday and 1970-01-01 a Thursday (4). In the invalid cases the 0 is only filler.
TEST(ClockParse, AcceptsOnlyValidDatesAndTimes) {
    const struct {
        const char* text;
        bool valid;
        int day_of_week;
    } cases[] = {
        {"2024-02-29 23:59:59", true, 4},  // leap day, a Thursday
        {"2000-02-29 00:00:00", true, 2},
        {"1970-01-01 00:00:00", true, 4},
        {"2023-12-31 12:30:05", true, 0},
        {"2023-02-29 00:00:00", false, 0},  // not a leap year
        {"1900-02-29 00:00:00", false, 0},
        {"2024-04-31 00:00:00", false, 0},
        {"2024-13-01 00:00:00", false, 0},
        {"2024-00-10 00:00:00", false, 0},
        {"2024-01-01 24:00:00", false, 0},
        {"2024-01-01 12:60:00", false, 0},
        {"2024-01-01 12:00:60", false, 0},
        {"2024-1-01 12:00:00", false, 0},
        {"2024-01-01T12:00:00", false, 0},
        {"2024-01-01 12:00:00 ", false, 0},
        {"2024-01-01 12:00", false, 0},
        {"abcd-01-01 12:00:00", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = platform::parse_local_date_time(c.text);
        // ASSERT ends the whole test at the first mismatch, so a wrongly accepted string never
        // reaches the field checks below.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            EXPECT_EQ(parsed->day_of_week, c.day_of_week);
            EXPECT_EQ(parsed->millisecond, 0);
        }
    }
    const auto parsed = platform::parse_local_date_time("2024-02-29 23:58:07");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->year, 2024);
    EXPECT_EQ(parsed->month, 2);
    EXPECT_EQ(parsed->day, 29);
    EXPECT_EQ(parsed->hour, 23);
    EXPECT_EQ(parsed->minute, 58);
    EXPECT_EQ(parsed->second, 7);
}

TEST_F(Clock, ScopedClockOverridesInnermostFirst) {
    {
        const platform::ScopedClock outer([] { return at(2020, 5, 6, 7, 8, 9); });
        EXPECT_EQ(platform::local_now().year, 2020);
        {
            const platform::ScopedClock inner([] { return at(2031, 1, 2, 3, 4, 5); });
            EXPECT_EQ(platform::local_now().year, 2031);
        }
        EXPECT_EQ(platform::local_now().year, 2020);
        // The override also wins over the environment's rehearsal clock.
        platform::start_clock_at(at(1999, 1, 1, 0, 0, 0));
        EXPECT_EQ(platform::local_now().year, 2020);
    }
    // The override has ended, so the rehearsal clock that start_clock_at set inside the scope now
    // shows.
    EXPECT_EQ(platform::local_now().year, 1999);
}

TEST_F(Clock, RehearsalClockRunsOnFromItsStart) {
    // Start time and how long ago it was set -> the expected local time (hours give room for a
    // slow machine without the test depending on speed).
    const struct {
        const char* start;
        long long elapsed_ms;
        platform::LocalDateTime expected;
        int day_of_week;
    } cases[] = {
        {"2024-02-28 12:00:00", 13LL * 3600 * 1000, at(2024, 2, 29, 1, 0, 0), 4},
        {"2023-12-31 23:00:00", 2LL * 3600 * 1000, at(2024, 1, 1, 1, 0, 0), 1},
        {"2023-02-28 22:00:00", 3LL * 3600 * 1000, at(2023, 3, 1, 1, 0, 0), 3},
        {"2024-06-15 10:00:00", 40LL * 24 * 3600 * 1000, at(2024, 7, 25, 10, 0, 0), 4},
    };
    // Worked example: 2024-02-28 12:00 plus 13 hours crosses midnight into the leap day, 01:00 on
    // 2024-02-29. Forty days from 2024-06-15 use the 15 days left in June and 25 in July, giving
    // 2024-07-25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Backdating the stamp by elapsed_ms makes the clock appear to have run that long since it
        // was set.
        platform::set_env("MORVEX_CLOCK", std::string(c.start) + "|" +
                                              std::to_string(real_epoch_ms() - c.elapsed_ms));
        const auto now = platform::local_now();
        // Seconds are not compared because real time passes between writing the variable and
        // reading the clock.
        EXPECT_EQ(now.year, c.expected.year);
        EXPECT_EQ(now.month, c.expected.month);
        EXPECT_EQ(now.day, c.expected.day);
        EXPECT_EQ(now.hour, c.expected.hour);
        EXPECT_EQ(now.minute, c.expected.minute);
        EXPECT_EQ(now.day_of_week, c.day_of_week);
    }
}

TEST_F(Clock, StartClockAtAndReset) {
    platform::start_clock_at(at(2030, 10, 20, 8, 15, 0));
    const auto text = platform::get_env("MORVEX_CLOCK");
    ASSERT_TRUE(text);
    // Nineteen characters of date and time plus the separator make 20. The stamp of when the clock
    // was set follows and varies from run to run.
    EXPECT_EQ(text->substr(0, 20), "2030-10-20 08:15:00|");
    auto now = platform::local_now();
    EXPECT_EQ(now.year, 2030);
    EXPECT_EQ(now.month, 10);
    EXPECT_EQ(now.day, 20);
    EXPECT_EQ(now.hour, 8);
    // 0 is Sunday, and 2030-10-20 falls on one.
    EXPECT_EQ(now.day_of_week, 0);

    // Moving the clock takes effect at the next reading.
    platform::start_clock_at(at(2031, 3, 4, 5, 6, 7));
    EXPECT_EQ(platform::local_now().year, 2031);

    // The bracket opens before the clock is set and cleared, so the reading taken after
    // reset_clock has to be real time to fall inside it.
    const auto before = real_now();
    platform::start_clock_at(at(2030, 10, 20, 8, 15, 0));
    platform::reset_clock();
    EXPECT_FALSE(platform::get_env("MORVEX_CLOCK"));
    const auto reading = platform::local_now();
    const auto after = real_now();
    EXPECT_TRUE(between(before, reading, after));
}

TEST_F(Clock, UnreadableRehearsalClockFallsBackToRealTime) {
    // Each string lacks something the reader needs: the separator, digits after it, a real date
    // (February 30), a stamp made only of digits, or any recognisable shape.
    const char* broken[] = {"2030-01-01 00:00:00", "2030-01-01 00:00:00|", "2030-02-30 00:00:00|5",
                            "2030-01-01 00:00:00|12x", "garbage"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        const auto before = real_now();
        platform::set_env("MORVEX_CLOCK", text);
        const auto reading = platform::local_now();
        const auto after = real_now();
        EXPECT_TRUE(between(before, reading, after));
    }
}

// The real time is unknown, so only the ranges of the fields can be checked.
TEST_F(Clock, RealTimeFieldsAreInRange) {
    platform::reset_clock();
    const auto now = platform::local_now();
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_LE(now.millisecond, 999);
    EXPECT_GE(now.day_of_week, 0);
    EXPECT_LE(now.day_of_week, 6);
}

}  // namespace
