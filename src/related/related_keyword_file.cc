/*
 * Builds a keyword file's path and text, making each word fit as element content separately before
 * the list is wrapped around the items.
 */
#include "src/related/related_keyword_file.h"

#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/related/well_formed_xml.h"

namespace vantiquery {

std::u16string RelatedKeywordFilePath(std::u16string_view keyword_code, char16_t separator) {
  std::u16string path = u"keyword";
  path.push_back(separator);
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string StoredKeywordWord(std::u16string_view word) {
  // Dropped first, since the check below refuses any such unit; then "a&b" fails it and is
  // escaped, while "a&amp;b" stays.
  std::u16string allowed = WithoutXmlForbiddenUnits(word);
  if (IsWellFormedXmlContent(allowed)) return allowed;
  return EscapeXmlText(allowed);
}

std::u16string RelatedKeywordFileText(std::span<const std::u16string> words) {
  std::u16string items;
  for (const std::u16string& word : words) {
    // The fixed parts take 17 + 19 = 36 units, the header's 72 bytes.
    items += u"<item>\r\n<keyword>";
    items += StoredKeywordWord(word);
    items += u"</keyword></item>\r\n";
  }
  return ListFileText(items);
}

}  // namespace vantiquery
