// The related-keyword file: the stored harvest of one keyword, "keyword/<KeywordCode>.xml"
// beside the calling page, UTF-16LE with a byte-order mark:
//
//   <?xml version="1.0" encoding="unicode"?> CRLF <xml> CRLF <list> CRLF
//   then per word: <item> CRLF <keyword>WORD</keyword></item> CRLF
//   CRLF </list> CRLF </xml>
//
// 150 bytes with no item; each item adds 72 bytes and 2 per unit of its word as stored.
// Readers use the file only from 1000 bytes on.

#ifndef VANTIQUERY_SRC_RELATED_RELATED_KEYWORD_FILE_H_
#define VANTIQUERY_SRC_RELATED_RELATED_KEYWORD_FILE_H_

#include <span>
#include <string>
#include <string_view>

namespace vantiquery {

// The site path of a keyword's file, relative to the calling page: "keyword" +
// `separator` + code + ".xml". The list names it with "\" and the harvest with "/"; both
// map to the same file.
std::u16string RelatedKeywordFilePath(std::u16string_view keyword_code, char16_t separator);

// A harvested word as the file stores it. The units XML forbids are dropped. A word that
// is well-formed as element content (IsWellFormedXmlContent) is kept exactly as
// harvested, so that markup in it, such as a bold element around part of it, is read back
// as its text. Any other word, one with a stray "&" or "<" say, has "&", "<" and ">"
// escaped and is read back as its own literal text: written raw it would make the whole
// file unreadable, and a file of 1000 bytes or more is never harvested again.
std::u16string StoredKeywordWord(std::u16string_view word);

// The whole text of the file for `words`, in order.
std::u16string RelatedKeywordFileText(std::span<const std::u16string> words);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_RELATED_KEYWORD_FILE_H_
