// The harvest of related keywords from a source page, shared by Keyword (which stores
// the words) and KeywordTest (which shows them).
//
// A source is four values: an address in which "[keyword]" stands for the URL-encoded
// keyword, the character set of its page, and two markers, KeywordStart and KeywordEnd,
// written as patterns. The page is fetched, lowered, and the words are the texts of the
// first 20 matches of KeywordStart, a lazy span, KeywordEnd, with every occurrence of
// each marker then removed as plain text.
//
// Thread-safety: none; runs on the page's thread over the page's objects.

#ifndef VANTIQUERY_SRC_RELATED_KEYWORD_HARVEST_H_
#define VANTIQUERY_SRC_RELATED_KEYWORD_HARVEST_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/component.h"
#include "src/frame/host_services.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// Words a harvest takes at most, the first in page order.
inline constexpr size_t kMaxRelatedKeywords = 20;

// The four values that describe a source, as the methods receive them.
struct KeywordSource {
  const ScriptValue& url;
  const ScriptValue& charset;
  const ScriptValue& keyword_start;
  const ScriptValue& keyword_end;
};

// The pattern that finds the words: KeywordStart, "([\s\S]*?)", KeywordEnd, joined as
// they are, so that the markers' own pattern characters keep their meaning. Every
// harvest compiles it here. Throws ScriptError 5 when the markers do not form a valid
// pattern.
std::shared_ptr<const Regex> CompileKeywordPattern(const RegexEngine& regex,
                                                   std::u16string_view keyword_start,
                                                   std::u16string_view keyword_end);

// Runs the harvest for `keyword` (taken as it is: the caller lowers it when it wants):
// "[keyword]" in the address replaced (exactly, case-sensitive) by the host's URL
// encoding of the keyword, the page fetched (a failed fetch is an empty page) and
// lowered (A-Z), and the words cut out. Returns at most kMaxRelatedKeywords words in
// page order; all of them are found before the caller sees any. Throws ScriptError 94
// for a null keyword or marker, 5 for markers that make no valid pattern, 424 when the
// object is not attached.
std::vector<std::u16string> HarvestRelatedKeywords(Component& self, std::u16string_view method,
                                                   const ScriptValue& keyword,
                                                   const KeywordSource& source);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_KEYWORD_HARVEST_H_
