#include "src/platform/system_clock.h"

#include <algorithm>
#include <ctime>

namespace vantiquery {
namespace {

class SystemClock final : public Clock {
 public:
  DateTime Now() const override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A leap second (tm_sec 60) has no place in a day of 86400 seconds; it reads as the
    // second before it.
    return DateTime{
        SerialFromCivil(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                  local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)})};
  }
};

}  // namespace

std::shared_ptr<const Clock> MakeSystemClock() { return std::make_shared<const SystemClock>(); }

}  // namespace vantiquery
