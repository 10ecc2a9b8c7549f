#include "host/server/access_log.h"

#include <ctime>
#include <string_view>

namespace vantiquery {
namespace {

// Month names are written from this table rather than by strftime, whose names follow
// the process's locale.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// "[10/Oct/2024:13:55:36 +0000]"
void AppendTime(std::string& out, std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  out += '[';
  AppendTwoDigits(out, parts.tm_mday);
  out += '/';
  out += kMonths[parts.tm_mon];
  out += '/';
  out += std::to_string(parts.tm_year + 1900);
  out += ':';
  AppendTwoDigits(out, parts.tm_hour);
  out += ':';
  AppendTwoDigits(out, parts.tm_min);
  out += ':';
  AppendTwoDigits(out, parts.tm_sec);
  out += " +0000]";
}

void AppendQuoted(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  if (text.empty()) out += '-';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string FormatCombinedLogLine(const AccessLogEntry& entry) {
  std::string line;
  line.reserve(96 + entry.request_line.size() + entry.referer.size() + entry.user_agent.size());
  // The address comes from the socket, never from the client, but an empty one would
  // shift every field.
  line += entry.remote_address.empty() ? "-" : entry.remote_address;
  line += " - - ";
  AppendTime(line, entry.time);
  line += ' ';
  AppendQuoted(line, entry.request_line);
  line += ' ';
  line += std::to_string(entry.status);
  line += ' ';
  line += entry.body_bytes == 0 ? "-" : std::to_string(entry.body_bytes);
  line += ' ';
  AppendQuoted(line, entry.referer);
  line += ' ';
  AppendQuoted(line, entry.user_agent);
  return line;
}

}  // namespace vantiquery
