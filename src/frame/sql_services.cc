/*
 * Looks up cells of SQL results by column name, and splits and builds connection strings. Parsing
 * happens once, in the constructor of ConnectionString, which fills a map under trimmed, lowered
 * keys. Get brings its argument to the same form before searching, so both sides must keep folding
 * keys alike.
 */
#include "src/frame/sql_services.h"

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

const ScriptValue& SqlRows::Get(size_t row, std::u16string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    // The first matching column wins when names repeat. A row past the end, or one shorter than
    // the column list, throws std::out_of_range from at() instead of a ScriptError.
    if (EqualsIgnoringAsciiCase(columns[i], column)) return rows.at(row).at(i);
  }
  throw MakeError(kInvalidProcedureCall, "SQL",
                  "the result has no column '" + Utf16ToUtf8(column) + "'");
}

ConnectionString::ConnectionString(std::u16string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t equals = text.find(u'=', pos);
    if (equals == std::u16string_view::npos) break;
    // A segment without "=" (or an empty one) holds no key; the next begins after it.
    const size_t segment_end = text.find(u';', pos);
    // With no ";" left, segment_end is npos, which is greater than equals, so the last pair needs
    // no terminator. In "a;b=1" equals is 3 and segment_end 1, so parsing resumes at 2.
    if (segment_end < equals) {
      pos = segment_end + 1;
      continue;
    }
    const std::u16string key = AsciiLower(Trim(text.substr(pos, equals - pos)));
    size_t value_start = equals + 1;
    while (value_start < text.size() && text[value_start] == u' ') ++value_start;
    std::u16string value;
    size_t next;
    if (value_start < text.size() && text[value_start] == u'"') {
      // A quoted value; a doubled quote stands for one.
      size_t i = value_start + 1;
      while (i < text.size()) {
        if (text[i] == u'"') {
          // The text "a""b" in quotes thus yields a"b.
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            value.push_back(u'"');
            i += 2;
            continue;
          }
          break;
        }
        value.push_back(text[i++]);
      }
      // Searching from the closing quote passes over any ";" inside the value and ignores text
      // after the quote. Without a closing quote, i is at the end and this gives npos.
      next = text.find(u';', i);
    } else {
      next = text.find(u';', value_start);
      value = std::u16string(Trim(text.substr(value_start, next == std::u16string_view::npos
                                                               ? std::u16string_view::npos
                                                               : next - value_start)));
    }
    if (!key.empty()) values_[key] = std::move(value);
    if (next == std::u16string_view::npos) break;
    pos = next + 1;
  }
}

std::optional<std::u16string> ConnectionString::Get(std::u16string_view key) const {
  const auto found = values_.find(AsciiLower(Trim(key)));
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::u16string SqlConnString(std::u16string_view server, std::u16string_view user,
                             std::u16string_view password, std::u16string_view database) {
  std::u16string text = u"Provider=SQLOLEDB.1;Persist Security Info=False;Server=";
  text += server;
  text += u";User ID=";
  text += user;
  text += u";Password=";
  text += password;
  text += u";Database=";
  text += database;
  text += u";";
  return text;
}

}  // namespace vantiquery
