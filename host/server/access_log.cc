/*
 * Builds one access log line from an entry, field by field in a fixed order. Text that came from
 * the client goes through a quoting helper, which keeps the line whole whatever bytes were sent.
 */
#include "host/server/access_log.h"

#include <string_view>

#include "host/server/time_format.h"
#include "src/frame/hex.h"

namespace vantiquery {
namespace {

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  if (text.empty()) out += '-';
  for (const char c : text) {
    // Where char is signed, byte 0xE4 would be negative; as unsigned it is 228 and comes out as
    // \xe4.
    const auto byte = static_cast<unsigned char>(c);
    // A backslash is escaped too, so a literal \x0a sent by a client stays distinct from an
    // escaped line feed.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      out += "\\x";
      AppendHex(out, byte, 2, HexCase::kLower);
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string FormatCombinedLogLine(const AccessLogEntry& entry) {
  std::string line;
  // Only a capacity hint: an escaped byte takes four characters, and the string grows if needed.
  line.reserve(96 + entry.request_line.size() + entry.referer.size() + entry.user_agent.size());
  // The address comes from the socket, never from the client, but an empty one would
  // shift every field.
  line += entry.remote_address.empty() ? "-" : entry.remote_address;
  line += " - - ";
  line += CommonLogTimeText(entry.time);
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
