// The harvest's text routines over any page and any markers: the cleaning gives what its
// patterns give, the configured filter what removing entry after entry gives, the XML
// escaping a text that a strict reader takes and reads back as the text it was given,
// each runs in time linear in the page, and the item pattern built from the markers finds
// what the markers joined around a lazy span find.
//
// Input: page, start marker, end marker, filter list and sequence number, separated by
// U+0001 (fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/fetch/marker_text.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/pattern_references.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/related/strict_xml.h"

namespace vantiquery {
namespace {

using fuzz::Require;

// Pages short enough for the patterns' own backtracking to stay quick.
constexpr size_t kComparedUnits = 1024;

void CheckCleaning(const std::u16string& page) {
  const std::u16string cleaned = FiltrationHtmlCode(page);
  Require(cleaned.size() <= page.size(), "the cleaning never lengthens a text");
  if (page.size() <= kComparedUnits) {
    fuzz::RequireAgreesWithReference(
        cleaned, [&] { return FiltrationHtmlCodeByPatterns(page); },
        "the cleaning gives what its patterns give");
  }
}

void CheckXmlText(const std::u16string& text) {
  const std::u16string escaped = FormatXMLCode(text);
  // A reader gets back the text without the units XML forbids, "<" and ">" as "&lt;" and
  // "&gt;" (the escaping writes them twice over, as the cache files always had them), and
  // its line ends as XML reads them: CR LF and a lone CR as LF.
  std::u16string expected =
      ReplaceAll(ReplaceAll(WithoutXmlForbiddenUnits(text), u"<", u"&lt;"), u">", u"&gt;");
  expected = ReplaceAll(ReplaceAll(expected, u"\r\n", u"\n"), u"\r", u"\n");
  const std::optional<std::string> read = StrictXmlText("<k>" + Utf16ToUtf8(escaped) + "</k>");
  Require(read.has_value(), "the escaped text is well-formed element content");
  Require(*read == Utf16ToUtf8(expected), "the escaped text reads back as the text");
}

// Where each match of `pattern` in `page` lies; a pattern the engine gives up on (its
// limits) throws.
std::vector<std::pair<size_t, size_t>> Matches(const Regex& pattern, const std::u16string& page) {
  std::vector<std::pair<size_t, size_t>> matches;
  pattern.ForEachMatch(page, [&](const RegexMatch& match) {
    matches.emplace_back(match.offset, match.length);
    return true;
  });
  return matches;
}

// The harvest's item pattern, however it is written for speed, finds the items that the
// item markers joined around a lazy span find, and is invalid exactly when they are.
void CheckItemPattern(const std::u16string& page, const std::u16string& start,
                      const std::u16string& end) {
  if (page.size() > kComparedUnits) return;
  static const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  std::vector<ScriptValue> values(20, ScriptValue(u""));
  values[9] = ScriptValue(start);
  values[10] = ScriptValue(end);
  const EngineProfile profile(values);
  std::shared_ptr<const Regex> joined;
  std::shared_ptr<const Regex> items;
  try {
    joined = regex->Compile(start + u"([\\s\\S]*?)" + end);
  } catch (const ScriptError&) {
  }
  try {
    items = CompileItemPattern(*regex, profile, "fuzz");
  } catch (const ScriptError&) {
  }
  Require((joined == nullptr) == (items == nullptr),
          "the item pattern is invalid exactly when the joined markers are");
  if (joined == nullptr) return;
  std::optional<std::vector<std::pair<size_t, size_t>>> found;
  try {
    found = Matches(*items, page);
  } catch (const ScriptError&) {
  }
  std::optional<std::vector<std::pair<size_t, size_t>>> expected;
  try {
    expected = Matches(*joined, page);
  } catch (const ScriptError&) {
    return;  // the engine gave up on the joined markers
  }
  Require(found == expected, "the item pattern finds what the joined markers find");
}

}  // namespace
}  // namespace vantiquery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  const std::span<const uint8_t> bytes(data, size);
  const std::vector<std::u16string> fields = fuzz::Fields(fuzz::TextOf(bytes), 5);
  const std::u16string& page = fields[0];
  const std::u16string& start = fields[1];
  const std::u16string& end = fields[2];
  const std::u16string& filter_list = fields[3];
  const std::u16string& sequence_number = fields[4];

  const auto cut = [&](const std::u16string& html) {
    try {
      return GetText(html, start, end, filter_list, sequence_number);
    } catch (const ScriptError&) {
      return std::optional<std::u16string>();  // the end marker only before the start
    }
  };
  const std::optional<std::u16string> piece = cut(page);
  if (piece && filter_list.empty()) {
    Require(piece->size() <= page.size(), "a cut piece is part of the page");
  }
  if (!page.empty() && !filter_list.empty()) {
    Require(
        DefinedFiltration(page, filter_list) == DefinedFiltrationEntryAfterEntry(page, filter_list),
        "the filter gives what removing entry after entry gives");
  }
  CheckCleaning(page);
  CheckXmlText(page);
  CheckItemPattern(page, start, end);

  if (fuzz::RunStretched(bytes)) {
    const std::u16string long_page = fuzz::Stretched(page);
    fuzz::RequireLinearTime(long_page.size(), "GetText", [&] { cut(long_page); });
    fuzz::RequireLinearTime(long_page.size(), "FiltrationHtmlCode",
                            [&] { FiltrationHtmlCode(long_page); });
    fuzz::RequireLinearTime(long_page.size(), "FormatXMLCode", [&] { FormatXMLCode(long_page); });
    if (!long_page.empty()) {
      fuzz::RequireLinearTime(long_page.size() * (1 + filter_list.size() / 8), "DefinedFiltration",
                              [&] { DefinedFiltration(long_page, filter_list); });
    }
  }
  return 0;
}
