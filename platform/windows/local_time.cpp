/*
 * Reads the current local date and time, to the millisecond, with the system's time zone and
 * daylight saving applied.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace zendra::platform {

DateTimeParts local_time_now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
            now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace zendra::platform
