// The local wall clock. It can be set for rehearsals and tests:
// - in-process, by a test: ScopedClock replaces the clock while it lives;
// - for the whole process, plug-in included: start_clock_at() writes the environment variable
//   MORVEX_CLOCK = "yyyy-MM-dd HH:mm:ss|<real time in ms since 1970 when it was set>"; from then
//   on the clock starts at that local time and runs on with the real clock.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct LocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int day_of_week = 6;  // 0 = Sunday
};

LocalDateTime local_now();

// Parses "yyyy-MM-dd HH:mm:ss" (the fields must form a valid date and time).
std::optional<LocalDateTime> parse_local_date_time(const std::string& text);
void start_clock_at(const LocalDateTime& start);
void reset_clock();

class ScopedClock {
  public:
    explicit ScopedClock(std::function<LocalDateTime()> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
