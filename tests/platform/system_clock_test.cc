#include "src/platform/system_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace vantiquery {
namespace {

// Days from the serial's day 0 (1899-12-30) to the Unix epoch.
constexpr double kUnixEpochSerial = 25569;

// The local time as a serial, worked out from the offset of the time zone rather than
// from civil fields.
double LocalSerial(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return kUnixEpochSerial + static_cast<double>(when + local.tm_gmtoff) / 86400;
}

TEST(SystemClockTest, NowIsTheLocalTimeToTheSecond) {
  const auto clock = MakeSystemClock();
  const std::time_t before = std::time(nullptr);
  const double now = clock->Now().serial;
  const std::time_t after = std::time(nullptr);

  // Within the second the call took (and the rounding of the serial's fraction).
  const double tolerance = 0.5 / 86400;
  EXPECT_GE(now, LocalSerial(before) - tolerance);
  EXPECT_LE(now, LocalSerial(after) + tolerance);
  // Whole seconds only.
  const double seconds = now * 86400;
  EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
}

}  // namespace
}  // namespace vantiquery
