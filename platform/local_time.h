// The computer's local date and time, for texts that carry the moment they were made.
#pragma once

namespace zendra::platform {

// Month and day count from 1; hour runs 0 to 23.
struct LocalTime {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The local date and time now, to the millisecond.
LocalTime local_time_now();

}  // namespace zendra::platform
