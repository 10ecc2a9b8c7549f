// Query strings of any bytes, read in both code pages, in time linear in their length.
// What UTF-8 reading gives, written back with every byte escaped, reads back the same: no
// pair is lost, split or changed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/encoding/query_string.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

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
  using namespace vantiquery;
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  ParseQuery(query, kCodePageGbk);

  const QueryParameters read = ParseQuery(query, kCodePageUtf8);
  std::string written;
  for (const auto& [name, value] : read.pairs()) {
    if (!written.empty()) written += '&';
    written += EscapeEveryByte(Utf16ToUtf8(name)) + "=" + EscapeEveryByte(Utf16ToUtf8(value));
  }
  const QueryParameters again = ParseQuery(written, kCodePageUtf8);
  fuzz::Require(again.pairs() == read.pairs(), "escaped pairs read back as they were read");

  if (fuzz::RunStretched(std::span<const uint8_t>(data, size))) {
    const std::string long_query = fuzz::Stretched(std::string(query));
    fuzz::RequireLinearTime(long_query.size(), "ParseQuery (GBK)",
                            [&] { ParseQuery(long_query, kCodePageGbk); });
    fuzz::RequireLinearTime(long_query.size(), "ParseQuery (UTF-8)",
                            [&] { ParseQuery(long_query, kCodePageUtf8); });
  }
  return 0;
}
