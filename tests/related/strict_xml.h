// A strict XML reader for tests: Expat with namespace processing, as a browser's XML
// reader treats the site's files. It refuses undeclared entities, forbidden characters,
// unbound prefixes, duplicate attributes and everything else XML 1.0 calls an error.

#ifndef VANTIQUERY_TESTS_RELATED_STRICT_XML_H_
#define VANTIQUERY_TESTS_RELATED_STRICT_XML_H_

#include <expat.h>

#include <memory>
#include <string>
#include <string_view>

#include "src/frame/text.h"

namespace vantiquery {

// Empty when `bytes`, read in `encoding` (which overrides any declaration in them), are a
// well-formed document; otherwise what Expat says is wrong and where.
inline std::string StrictXmlError(std::string_view bytes, const char* encoding) {
  struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
  };
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(encoding, '|'));
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
      XML_STATUS_OK) {
    return "";
  }
  return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser.get()));
}

// Whether the text is accepted by the strict reader as the content of an element.
inline bool StrictReaderTakesAsContent(std::u16string_view text) {
  return StrictXmlError("<k>" + Utf16ToUtf8(text) + "</k>", "UTF-8").empty();
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_RELATED_STRICT_XML_H_
