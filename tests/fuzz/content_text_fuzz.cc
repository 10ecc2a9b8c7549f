// The snapshot's text over any page and any keyword: ContentText gives what its nine
// patterns give, its page form leaves no "<" that is not a break, the keyword marking
// stays within its growth bound and its limited form agrees with the whole one, and
// each runs in time linear in the page.
//
// Input: page and keyword, separated by U+0001 (fuzz_support.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "src/frame/script_error.h"
#include "src/snapshot/content_text.h"
#include "src/snapshot/keyword_tag.h"
#include "tests/fakes/pattern_references.h"
#include "tests/fuzz/fuzz_support.h"

namespace vantiquery {
namespace {

using fuzz::Require;

// Pages short enough for the patterns' own backtracking to stay quick.
constexpr size_t kComparedUnits = 1024;
// A keyword as long as a search box lets through.
constexpr size_t kKeywordUnits = 64;

bool EveryOpeningIsABreak(std::u16string_view text) {
  for (size_t at = text.find(u'<'); at != std::u16string_view::npos; at = text.find(u'<', at + 1)) {
    if (text.substr(at, kLineBreakTag.size()) != kLineBreakTag) return false;
  }
  return true;
}

void CheckMarking(const std::u16string& text, const std::u16string& keyword) {
  const std::u16string marked = KeywordTag(text, keyword);
  Require(marked.size() <= kMarkedTextGrowth * text.size() + kMarkedTextAllowance,
          "the marked text stays within its growth bound");
  const MarkedText unlimited = KeywordTagAtMost(text, keyword, std::numeric_limits<size_t>::max());
  Require(!unlimited.cut && unlimited.text == marked, "no limit marks what KeywordTag marks");
  const MarkedText few = KeywordTagAtMost(text, keyword, 3);
  if (!few.cut) Require(few.text == marked, "a limit not reached changes nothing");
}

}  // namespace
}  // namespace vantiquery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  const std::span<const uint8_t> bytes(data, size);
  const std::vector<std::u16string> fields = fuzz::Fields(fuzz::TextOf(bytes), 2);
  const std::u16string& page = fields[0];
  const std::u16string keyword = fields[1].substr(0, kKeywordUnits);

  const std::u16string text = ContentText(page);
  if (page.size() <= kComparedUnits) {
    fuzz::RequireAgreesWithReference(
        text, [&] { return ContentTextByPatterns(page); },
        "ContentText gives what its patterns give");
  }
  Require(EveryOpeningIsABreak(EscapeStrayTagOpenings(text)),
          "the page form has no \"<\" but its breaks");
  CheckMarking(text, keyword);

  if (fuzz::RunStretched(bytes)) {
    const std::u16string long_page = fuzz::Stretched(page);
    std::u16string long_text;
    fuzz::RequireLinearTime(long_page.size(), "ContentText",
                            [&] { long_text = ContentText(long_page); });
    fuzz::RequireLinearTime(long_page.size(), "EscapeStrayTagOpenings",
                            [&] { EscapeStrayTagOpenings(long_text); });
    // Each word of the keyword is one scan of the text as marked so far, which only grows
    // (a marking is longer than its word): at most the marked text's size a word.
    const size_t words = 1 + static_cast<size_t>(std::count(keyword.begin(), keyword.end(), u' '));
    const size_t marked_units = KeywordTag(long_page, keyword).size();
    fuzz::RequireLinearTime(marked_units * words, "KeywordTag",
                            [&] { KeywordTag(long_page, keyword); });
  }
  return 0;
}
