// A clock that says what the test sets.

#ifndef VANTIQUERY_TESTS_FAKES_FIXED_CLOCK_H_
#define VANTIQUERY_TESTS_FAKES_FIXED_CLOCK_H_

#include <atomic>

#include "src/frame/services.h"

namespace vantiquery {

class FixedClock : public Clock {
 public:
  explicit FixedClock(CivilTime now) : serial_(SerialFromCivil(now)) {}
  DateTime Now() const override { return DateTime{serial_.load()}; }
  void Set(CivilTime now) { serial_ = SerialFromCivil(now); }

 private:
  std::atomic<double> serial_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_FIXED_CLOCK_H_
