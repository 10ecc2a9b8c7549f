// Query strings of any bytes, read in both code pages. What UTF-8 reading gives, written
// back with every byte escaped, reads back the same: no pair is lost, split or changed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/encoding/query_string.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

std::string EscapeEveryByte(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : bytes) {
    escaped += '%';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 15];
  }
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  vantiquery::ParseQuery(query, vantiquery::kCodePageGbk);

  const vantiquery::QueryParameters read = vantiquery::ParseQuery(query, vantiquery::kCodePageUtf8);
  std::string written;
  for (const auto& [name, value] : read.pairs()) {
    if (!written.empty()) written += '&';
    written += EscapeEveryByte(vantiquery::Utf16ToUtf8(name)) + "=" +
               EscapeEveryByte(vantiquery::Utf16ToUtf8(value));
  }
  const vantiquery::QueryParameters again =
      vantiquery::ParseQuery(written, vantiquery::kCodePageUtf8);
  Require(again.pairs() == read.pairs());
  return 0;
}
