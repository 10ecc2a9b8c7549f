/*
 * Turns time points into fixed-layout text and reads HTTP dates back. The writers split a time
 * point into calendar fields, then append zero-padded numbers and table names piece by piece.
 * ParseHttpDate goes the other way through timegm, and RetryAfterSeconds falls back on it when a
 * header value is not a plain number. The only state kept between calls is HttpDateNow's
 * per-thread cache.
 */
#include "host/server/time_format.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Indexed by tm_wday, where 0 is Sunday; kMonths is indexed by tm_mon, where 0 is January.
// ParseHttpDate also takes the month's number from its position, so the order matters.
constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `width` is a minimum: 7 at width 2 gives "07", while a longer number keeps all its digits.
void AppendDigits(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

std::tm Utc(WallClock::time_point time) {
  const std::time_t seconds = WallClock::to_time_t(time);
  std::tm parts{};
  // gmtime_r fills the caller's struct; plain gmtime shares one static buffer between threads.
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

std::optional<WallClock::time_point> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, every field at its place.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  // The length test above keeps these reads inside the text. A non-digit gives -1, which the range
  // checks below refuse; for the year it becomes -1901, below 70.
  const auto number = [text](size_t at, size_t width) {
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  std::tm parts{};
  parts.tm_mday = number(5, 2);
  parts.tm_year = number(12, 4) - 1900;
  parts.tm_hour = number(17, 2);
  parts.tm_min = number(20, 2);
  parts.tm_sec = number(23, 2);
  // Stays -1 when no name matches, and the range check then refuses the date.
  parts.tm_mon = -1;
  for (int month = 0; month < 12; ++month) {
    if (text.substr(8, 3) == kMonths[month]) parts.tm_mon = month;
  }
  // Year 70 is 1970. Second 60 admits a leap second, which timegm carries over: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_year < 70 || parts.tm_mon < 0 ||
      parts.tm_hour < 0 || parts.tm_hour > 23 || parts.tm_min < 0 || parts.tm_min > 59 ||
      parts.tm_sec < 0 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  const std::time_t seconds = timegm(&parts);
  // From 1970 on, real results are 0 or more, so -1 can only mean failure.
  if (seconds == -1) return std::nullopt;
  return WallClock::from_time_t(seconds);
}

std::chrono::seconds RetryAfterSeconds(std::string_view value, WallClock::time_point now) {
  const std::string_view whole = TrimBlanks(value);
  // Without a comma, find gives npos and substr keeps the whole value.
  const std::string_view first = TrimBlanks(whole.substr(0, whole.find(',')));
  if (!first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos) {
    constexpr uint64_t kMost = std::chrono::seconds::max().count();
    return std::chrono::seconds(ParseDecimal(first, kMost).value_or(kMost));
  }
  // A date holds a comma of its own: the first is its first 29 characters.
  if (const std::optional<WallClock::time_point> until = ParseHttpDate(whole.substr(0, 29))) {
    // The cast drops fractions, so 1.9 seconds left gives 1; a past date's negative difference is
    // raised to 0.
    return std::max(std::chrono::duration_cast<std::chrono::seconds>(*until - now),
                    std::chrono::seconds(0));
  }
  return std::chrono::seconds(0);
}

std::string_view HttpDateNow() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string text;
  const WallClock::time_point now = WallClock::now();
  const std::time_t second = WallClock::to_time_t(now);
  if (second != cached_second) {
    text = HttpDateText(now);
    // Set only after the text is made: if formatting throws, the next call tries again.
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
  // tm_mon counts from 0, so December's 11 is written as 12.
  AppendDigits(out, parts.tm_mon + 1, 2);
  out += '-';
  AppendDigits(out, parts.tm_mday, 2);
  out += ' ';
  AppendClock(out, parts);
  return out;
}

}  // namespace vantiquery
