/*
 * Writes time points as text of fixed layout. Each time is cut to whole seconds, split into
 * calendar fields in UTC or, for LocalTimeText alone, in the local zone, and then appended field
 * by field through AppendDigits and AppendClock. Only HttpDateNow keeps anything between calls,
 * and it does so per thread, so no lock is needed.
 */
#include "host/server/time_format.h"

#include <ctime>

namespace vantiquery {
namespace {

constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Pads on the left and never cuts: 7 at width 2 gives "07", while a value longer than `width` is
// written whole.
void AppendDigits(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::tm Utc(WallClock::time_point time) {
  const std::time_t seconds = WallClock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

// "13:55:36"
void AppendClock(std::string& out, const std::tm& parts) {
  AppendDigits(out, parts.tm_hour, 2);
  out += ':';
  AppendDigits(out, parts.tm_min, 2);
  out += ':';
  AppendDigits(out, parts.tm_sec, 2);
}

}  // namespace

std::string HttpDateText(WallClock::time_point time) {
  const std::tm parts = Utc(time);
  std::string out;
  out.reserve(29);
  out += kDays[parts.tm_wday];
  out += ", ";
  AppendDigits(out, parts.tm_mday, 2);
  out += ' ';
  out += kMonths[parts.tm_mon];
  out += ' ';
  AppendDigits(out, parts.tm_year + 1900, 4);
  out += ' ';
  AppendClock(out, parts);
  out += " GMT";
  return out;
}

std::string_view HttpDateNow() {
  // No current time gives -1, so a thread's first call builds the text.
  thread_local std::time_t cached_second = -1;
  thread_local std::string text;
  const WallClock::time_point now = WallClock::now();
  const std::time_t second = WallClock::to_time_t(now);
  // Tests for a different second, not a later one, so a clock that is set back also renews the
  // text.
  if (second != cached_second) {
    text = HttpDateText(now);
    cached_second = second;
  }
  return text;
}

std::string CommonLogTimeText(WallClock::time_point time) {
  const std::tm parts = Utc(time);
  std::string out;
  out.reserve(28);
  out += '[';
  AppendDigits(out, parts.tm_mday, 2);
  out += '/';
  out += kMonths[parts.tm_mon];
  out += '/';
  AppendDigits(out, parts.tm_year + 1900, 4);
  out += ':';
  AppendClock(out, parts);
  out += " +0000]";
  return out;
}

std::string LocalTimeText(WallClock::time_point time) {
  const std::time_t seconds = WallClock::to_time_t(time);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  std::string out;
  out.reserve(19);
  AppendDigits(out, parts.tm_year + 1900, 4);
  out += '-';
  // tm_mon counts from 0: December is 11 and is written as 12.
  AppendDigits(out, parts.tm_mon + 1, 2);
  out += '-';
  AppendDigits(out, parts.tm_mday, 2);
  out += ' ';
  AppendClock(out, parts);
  return out;
}

}  // namespace vantiquery
