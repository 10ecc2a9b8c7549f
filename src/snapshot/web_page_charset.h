// The character set a page names in its own meta tag.
//
// Only one form is recognised, the one the snapshot has always looked for:
//
//   <meta http-equiv="Content-Type" content="text/html; charset=NAME">
//
// exactly as this pattern finds it (ASCII letters compared without case, \s ASCII white
// space, each ["|'] an optional quote, bar or apostrophe):
//
//   <\s*meta\s*http-equiv\s*=\s*["|']?\s*Content-Type\s*["|']?\s*content\s*=\s*["|']?\s*
//   text/html;\s*Charset\s*=\s*[\w-]*
//
// The search is one scan of the page: each "<" is tried once and a try never passes the
// next "<", where the pattern itself could backtrack through every way of splitting the
// white space around its optional quotes.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_SNAPSHOT_WEB_PAGE_CHARSET_H_
#define VANTIQUERY_SRC_SNAPSHOT_WEB_PAGE_CHARSET_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {

// One declaration found: where it stands and where its name part ([\w-]*) begins.
struct CharsetDeclaration {
  size_t offset = 0;
  size_t length = 0;
  size_t name_offset = 0;
};

// The first declaration at or after `from`, or nothing.
std::optional<CharsetDeclaration> FindCharsetDeclaration(std::u16string_view text, size_t from);

// The character-set name `text` declares, declaration by declaration in page order: a
// declaration whose text does not hold "charset" in lower case (so a tag that writes
// "Charset" does not count) or whose name part is empty names `default_charset`; the
// first non-empty name is the result. Nothing when the page holds no declaration; empty
// text when every declaration gave an empty `default_charset`.
std::optional<std::u16string> WebPageCharset(std::u16string_view text,
                                             std::u16string_view default_charset);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_WEB_PAGE_CHARSET_H_
