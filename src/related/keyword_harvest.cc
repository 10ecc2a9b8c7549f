#include "src/related/keyword_harvest.h"

#include "src/fetch/page_fetch.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Text of a value that must not be null; the error names the method.
std::u16string TextOf(const ScriptValue& value, const std::string& where, std::string_view what) {
  if (value.is_null()) throw MakeError(kInvalidUseOfNull, where, "a null " + std::string(what));
  return value.ToText();
}

}  // namespace

std::shared_ptr<const Regex> CompileKeywordPattern(const RegexEngine& regex,
                                                   std::u16string_view keyword_start,
                                                   std::u16string_view keyword_end) {
  std::u16string pattern(keyword_start);
  pattern += u"([\\s\\S]*?)";
  pattern += keyword_end;
  return regex.Compile(pattern);
}

std::vector<std::u16string> HarvestRelatedKeywords(Component& self, std::u16string_view method,
                                                   const ScriptValue& keyword,
                                                   const KeywordSource& source) {
  const std::string where = self.Where(method);
  Server& server = self.server(method);
  const std::u16string start = TextOf(source.keyword_start, where, "KeywordStart");
  const std::u16string end = TextOf(source.keyword_end, where, "KeywordEnd");
  // The markers are checked before anything is fetched: a source whose markers make no
  // pattern fails the call all the same, without a request to the source.
  const std::shared_ptr<const Regex> pattern =
      CompileKeywordPattern(*self.services().regex, start, end);

  const std::u16string address = ReplaceAll(TextOf(source.url, where, "Url"), u"[keyword]",
                                            server.URLEncode(TextOf(keyword, where, "Keyword")));
  const std::u16string page = AsciiLower(
      FetchPage(server, ScriptValue(address), source.charset, std::nullopt).value_or(u""));

  std::vector<std::u16string> words;
  pattern->ForEachMatch(page, [&](const RegexMatch& match) {
    const std::u16string_view found = std::u16string_view(page).substr(match.offset, match.length);
    words.push_back(ReplaceAll(ReplaceAll(found, start, u""), end, u""));
    return words.size() < kMaxRelatedKeywords;
  });
  return words;
}

}  // namespace vantiquery
