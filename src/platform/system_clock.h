// The clock of the server: the current local time, as the keyword store dates its rows.
//
// Thread-safety: safe to share between threads.

#ifndef VANTIQUERY_PLATFORM_SYSTEM_CLOCK_H_
#define VANTIQUERY_PLATFORM_SYSTEM_CLOCK_H_

#include <memory>

#include "src/frame/services.h"

namespace vantiquery {

// A clock whose Now() is the system's wall-clock time in the local time zone (TZ or
// /etc/localtime), to the whole second.
std::shared_ptr<const Clock> MakeSystemClock();

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_SYSTEM_CLOCK_H_
