// The real clock on Windows.
#include <windows.h>

#include "platform/shared/internal.h"

namespace platform::detail {

// Joins the two 32-bit halves into one tick count, then converts it to Unix milliseconds:
// 116444736000000000 ticks give 11644473600000 ms, which the subtraction brings to 0.
std::int64_t real_epoch_ms() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // 100 ns units since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    return ticks / 10'000 - 11'644'473'600'000LL;
}

// Copies the local wall-clock fields one to one; day_of_week keeps the SYSTEMTIME numbering, where
// 0 is Sunday.
LocalDateTime real_local_now() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    LocalDateTime t;
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    t.millisecond = local.wMilliseconds;
    t.day_of_week = local.wDayOfWeek;
    return t;
}

}  // namespace platform::detail
