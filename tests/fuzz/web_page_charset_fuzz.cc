// The charset a page declares, over any page: the scan finds what the declaration pattern
// finds (the same declarations, so the same name), in time linear in the page.
//
// Input: page and default charset, separated by U+0001 (fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "src/frame/script_error.h"
#include "src/snapshot/web_page_charset.h"
#include "tests/fakes/pattern_references.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  using fuzz::Require;
  const std::span<const uint8_t> bytes(data, size);
  const std::vector<std::u16string> fields = fuzz::Fields(fuzz::TextOf(bytes), 2);
  const std::u16string& page = fields[0];
  const std::u16string& default_charset = fields[1];

  const std::optional<std::u16string> name = WebPageCharset(page, default_charset);
  fuzz::RequireAgreesWithReference(
      name, [&] { return WebPageCharsetByPatterns(page, default_charset); },
      "the scan names what the declaration pattern names");
  for (size_t from = 0; const auto found = FindCharsetDeclaration(page, from);) {
    Require(found->offset >= from && found->offset + found->length <= page.size() &&
                found->name_offset >= found->offset &&
                found->name_offset <= found->offset + found->length,
            "a declaration lies within the page, its name within it");
    from = found->offset + 1;
  }

  if (fuzz::RunStretched(bytes)) {
    const std::u16string long_page = fuzz::Stretched(page);
    fuzz::RequireLinearTime(long_page.size(), "WebPageCharset",
                            [&] { WebPageCharset(long_page, default_charset); });
  }
  return 0;
}
