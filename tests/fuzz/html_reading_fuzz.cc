// The selector's HTML parse, over any page: the tree built with the script and style
// texts set aside and put back is the tree of the whole page, and the parse takes time
// linear in the page.
//
// Input: the page (fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "src/platform/libxml2_html.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  const std::span<const uint8_t> bytes(data, size);
  const std::u16string page = fuzz::TextOf(bytes);

  const HtmlTreeOutline aside = OutlineHtmlTree(page, HtmlReading::kRawTextAside);
  const HtmlTreeOutline whole = OutlineHtmlTree(page, HtmlReading::kWhole);
  if (aside.text != whole.text) {
    std::fprintf(stderr, "with the texts aside:\n%s\nwhole:\n%s\n", aside.text.c_str(),
                 whole.text.c_str());
  }
  fuzz::Require(aside.text == whole.text,
                "the tree with the script and style texts aside is the whole page's");

  if (fuzz::RunStretched(bytes)) {
    const std::u16string long_page = fuzz::Stretched(page);
    fuzz::RequireLinearTime(long_page.size(), "the HTML parse",
                            [&] { OutlineHtmlTree(long_page, HtmlReading::kRawTextAside); });
  }
  return 0;
}
