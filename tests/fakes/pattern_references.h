// The text routines that are hand-written scans, as the patterns (and plain searches) they
// stand for: the references the tests and the fuzz targets hold each scan against. The
// patterns run on the library's pattern engine (PCRE2), which may refuse a match it cannot
// complete within its limits (ScriptError 5).

#ifndef VANTIQUERY_TESTS_FAKES_PATTERN_REFERENCES_H_
#define VANTIQUERY_TESTS_FAKES_PATTERN_REFERENCES_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"

namespace vantiquery {

inline const std::shared_ptr<const RegexEngine>& ReferencePatternEngine() {
  static const std::shared_ptr<const RegexEngine> engine = MakePcre2RegexEngine();
  return engine;
}

// FiltrationHtmlCode: line breaks, tags and named entities removed by pattern, then the
// units it drops.
inline std::u16string FiltrationHtmlCodeByPatterns(std::u16string_view text) {
  const RegexEngine& engine = *ReferencePatternEngine();
  std::u16string cleaned = engine.Compile(u"[\\r\\n]*")->Replace(text, u"");
  cleaned = engine.Compile(u"<([\\s\\S]*?)>")->Replace(cleaned, u"");
  cleaned = engine.Compile(u"&([\\w]+)[;]?")->Replace(cleaned, u"");
  for (const char16_t unit : {u'\t', u'\n', u'\v', u'\f', u'\r', u'\x1C', u'&'}) {
    cleaned = ReplaceAll(cleaned, std::u16string(1, unit), u"");
  }
  return cleaned;
}

// DefinedFiltration as entry after entry removed by plain search from the lowered text.
inline std::u16string DefinedFiltrationEntryAfterEntry(std::u16string_view text,
                                                       std::u16string_view list) {
  std::u16string result(text);
  size_t begin = 0;
  while (true) {
    const size_t comma = list.find(u',', begin);
    const std::u16string_view entry = list.substr(
        begin, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - begin);
    result = ReplaceAll(AsciiLower(result), AsciiLower(entry), u"");
    if (comma == std::u16string_view::npos) break;
    begin = comma + 1;
  }
  return result;
}

// The nine steps of ContentText as patterns and their replacements, in order.
struct PatternStep {
  std::u16string_view pattern;
  std::u16string_view replacement;
};
inline constexpr PatternStep kContentTextPatterns[] = {
    {u"<!--([\\s\\S]*?)-->", u""},
    {u"/\\*([\\s\\S]*?)\\*/", u""},
    {u"<\\s*script([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*script\\s*>", u""},
    {u"<\\s*style([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*style\\s*>", u""},
    {u"<\\s*select([\\s\\S]*?)>([\\s\\S]*?)<\\s*/\\s*select\\s*>", u""},
    {u"on[\\w]*\\s*=\\s*[\"]([\\s\\S]*?)[\"]", u""},
    {u"<([\\s\\S]*?)>", u""},
    {u"[\\r\\n]{1,128}", u"<br>"},
    {u"\\s*<br>\\s*<br>\\s*", u""},
};

// What the nine patterns give.
inline std::u16string ContentTextByPatterns(std::u16string_view html) {
  std::u16string text(html);
  for (const PatternStep& step : kContentTextPatterns) {
    text = ReferencePatternEngine()->Compile(step.pattern)->Replace(text, step.replacement);
  }
  return text;
}

// The charset declaration WebPageCharset looks for, and the part of it before the name.
inline constexpr std::u16string_view kCharsetDeclarationPattern =
    u"<\\s*meta\\s*http-equiv\\s*=\\s*[\"|']?\\s*Content-Type\\s*[\"|']?\\s*content\\s*=\\s*"
    u"[\"|']?\\s*text/html;\\s*Charset\\s*=\\s*[\\w-]*";
inline constexpr std::u16string_view kCharsetPrefixPattern =
    u"<\\s*meta\\s*http-equiv\\s*=\\s*[\"|']?\\s*Content-Type\\s*[\"|']?\\s*content\\s*=\\s*"
    u"[\"|']?\\s*text/html;\\s*Charset\\s*=\\s*";

// The charset search as the two patterns make it: every match of the first, in order; a
// match without "charset" in lower case names the default, any other what is left of it
// once the second pattern is removed (the default when that is empty); the first
// non-empty name is the result.
inline std::optional<std::u16string> WebPageCharsetByPatterns(std::u16string_view text,
                                                              std::u16string_view default_charset) {
  const RegexEngine& engine = *ReferencePatternEngine();
  const std::shared_ptr<const Regex> prefix = engine.Compile(kCharsetPrefixPattern);
  std::optional<std::u16string> name;
  engine.Compile(kCharsetDeclarationPattern)->ForEachMatch(text, [&](const RegexMatch& match) {
    const std::u16string_view found = text.substr(match.offset, match.length);
    if (found.find(u"charset") == std::u16string_view::npos) {
      name = std::u16string(default_charset);
    } else {
      name = prefix->Replace(found, u"");
      if (name->empty()) name = std::u16string(default_charset);
    }
    return name->empty();
  });
  return name;
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_PATTERN_REFERENCES_H_
