// The computer's local date and time, for records and texts that carry the moment they
// were made.
#pragma once

#include "platform/date_time_text.h"

namespace zendra::platform {

// The local date and time now, to the millisecond.
DateTimeParts local_time_now();

}  // namespace zendra::platform
