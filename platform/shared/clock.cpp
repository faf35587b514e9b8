// The local clock, common to both platforms: a ScopedClock override, else the rehearsal clock of
// MORVEX_CLOCK, else the real local time. The rehearsal clock is plain civil-time arithmetic
// (start as days + milliseconds, plus the real milliseconds elapsed since it was set), with no
// time-zone conversion, so that Linux and Wine give the same answer.
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

constexpr const char* kClockVariable = "MORVEX_CLOCK";
// 24 × 60 × 60 × 1000 milliseconds.
constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day) {
    // Years are counted from March so the leap day falls last; for 1970-01-01: y = 1969, era = 4,
    // yoe = 369, mp = 10, doy = 306, doe = 135080, and 4 × 146097 + 135080 − 719468 = 0.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Subtracting 399 makes the division floor for negative years, so each era spans 400 whole
    // years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, int& year, int& month, int& day) {
    // Shifts day 0 to 0000-03-01, the start of an era, so the same March-based arithmetic runs
    // backwards.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int weekday_from_days(std::int64_t days) {
    // 1970-01-01 was a Thursday.
    const std::int64_t w = (days + 4) % 7;
    // Day 0 gives 4, so 0 is Sunday; C++ remainders keep the sign of the dividend, so day −5 gives
    // −1, corrected to 6 (Saturday).
    return static_cast<int>(w < 0 ? w + 7 : w);
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month in 1..12; parse_local_date_time checks the month before it calls this.
    return (month == 2 && is_leap(year)) ? 29 : kDays[month - 1];
}

std::int64_t to_local_ms(const LocalDateTime& t) {
    // 60LL makes the arithmetic 64-bit before the multiplications.
    return days_from_civil(t.year, t.month, t.day) * kMsPerDay +
           ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

LocalDateTime from_local_ms(std::int64_t ms) {
    std::int64_t days = ms / kMsPerDay;
    std::int64_t rest = ms % kMsPerDay;
    // Division truncates toward zero, so a negative ms leaves a negative remainder; ms = −1
    // becomes day −1, rest 86,399,999, that is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    LocalDateTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3'600'000);
    t.minute = static_cast<int>(rest / 60'000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millisecond = static_cast<int>(rest % 1000);
    t.day_of_week = weekday_from_days(days);
    return t;
}

// Does no bounds check; the caller has already checked that the text is exactly 19 characters
// long.
bool parse_fixed_digits(const std::string& text, std::size_t pos, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// MORVEX_CLOCK = "yyyy-MM-dd HH:mm:ss|<anchor ms>": the start as local milliseconds and the real
// epoch milliseconds at which it was set.
struct RehearsalClock {
    std::int64_t start_local_ms = 0;
    std::int64_t anchor_epoch_ms = 0;
};

std::optional<RehearsalClock> parse_rehearsal_clock(const std::string& text) {
    const auto bar = text.find('|');
    if (bar == std::string::npos) {
        return std::nullopt;
    }
    const auto start = parse_local_date_time(text.substr(0, bar));
    const std::string anchor = text.substr(bar + 1);
    // At most 18 digits keeps anchor_ms below 10^18, inside int64_t, so the accumulation cannot
    // overflow.
    if (!start || anchor.empty() || anchor.size() > 18) {
        return std::nullopt;
    }
    std::int64_t anchor_ms = 0;
    for (const char c : anchor) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        anchor_ms = anchor_ms * 10 + (c - '0');
    }
    return RehearsalClock{to_local_ms(*start), anchor_ms};
}

struct ClockState {
    // Guards overrides and the cache; the override function itself is called after the lock is
    // released.
    std::mutex mutex;
    // Living ScopedClocks, innermost last.
    std::vector<std::pair<const ScopedClock*, std::shared_ptr<std::function<LocalDateTime()>>>>
        overrides;
    // The last MORVEX_CLOCK text seen and what it parsed to.
    std::string cached_text;
    std::optional<RehearsalClock> cached_clock;
};

ClockState& state() {
    static ClockState instance;
    return instance;
}

}  // namespace

std::optional<LocalDateTime> parse_local_date_time(const std::string& text) {
    // yyyy-MM-dd HH:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    LocalDateTime t;
    if (!parse_fixed_digits(text, 0, 4, t.year) || !parse_fixed_digits(text, 5, 2, t.month) ||
        !parse_fixed_digits(text, 8, 2, t.day) || !parse_fixed_digits(text, 11, 2, t.hour) ||
        !parse_fixed_digits(text, 14, 2, t.minute) || !parse_fixed_digits(text, 17, 2, t.second)) {
        return std::nullopt;
    }
    // The month is checked before days_in_month runs, and the short-circuit keeps that call from
    // indexing out of range.
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    t.millisecond = 0;
    t.day_of_week = weekday_from_days(days_from_civil(t.year, t.month, t.day));
    return t;
}

LocalDateTime local_now() {
    ClockState& s = state();
    std::shared_ptr<std::function<LocalDateTime()>> override_clock;
    {
        std::lock_guard lock(s.mutex);
        if (!s.overrides.empty()) {
            // The innermost living ScopedClock wins.
            override_clock = s.overrides.back().second;
        }
    }
    // An empty std::function falls through to the environment variable.
    if (override_clock && *override_clock) {
        return (*override_clock)();
    }

    // The host moves the clock during a script: the variable is read on every call, and parsed
    // again only when its text changed.
    if (const auto text = get_env(kClockVariable); text && !text->empty()) {
        std::optional<RehearsalClock> clock;
        {
            std::lock_guard lock(s.mutex);
            if (s.cached_text != *text) {
                s.cached_text = *text;
                s.cached_clock = parse_rehearsal_clock(*text);
            }
            clock = s.cached_clock;
        }
        if (clock) {
            // Start 2024-01-01 00:00:00 with anchor 1000 and real epoch ms 61000 gives start +
            // 60000, that is 00:01:00.
            return from_local_ms(clock->start_local_ms +
                                 (detail::real_epoch_ms() - clock->anchor_epoch_ms));
        }
    }
    return detail::real_local_now();
}

void start_clock_at(const LocalDateTime& start) {
    // 19 date characters, the bar and at most 20 characters of a long long fit in 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d|%lld", start.year, start.month,
                  start.day, start.hour, start.minute, start.second,
                  static_cast<long long>(detail::real_epoch_ms()));
    set_env(kClockVariable, text);
}

void reset_clock() {
    unset_env(kClockVariable);
}

ScopedClock::ScopedClock(std::function<LocalDateTime()> clock) {
    auto shared = std::make_shared<std::function<LocalDateTime()>>(std::move(clock));
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides.emplace_back(this, std::move(shared));
}

ScopedClock::~ScopedClock() {
    ClockState& s = state();
    std::lock_guard lock(s.mutex);
    // Entries are removed by identity, not position, so a clock destroyed out of order removes
    // only its own entry and the last remaining one stays in force.
    for (auto it = s.overrides.begin(); it != s.overrides.end(); ++it) {
        if (it->first == this) {
            s.overrides.erase(it);
            break;
        }
    }
}

}  // namespace platform
