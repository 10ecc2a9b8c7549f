// A strict XML reader for tests: Expat with namespace processing, as a browser's XML
// reader treats the site's files. It refuses undeclared entities, forbidden characters,
// unbound prefixes, duplicate attributes and everything else XML 1.0 calls an error.

#ifndef VANTIQUERY_TESTS_RELATED_STRICT_XML_H_
#define VANTIQUERY_TESTS_RELATED_STRICT_XML_H_

#include <expat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/text.h"

namespace vantiquery {

namespace strict_xml_internal {

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserFree>;

// Reads `bytes` whole; the parser tells what went wrong when the result is false.
inline bool Parse(const ParserPtr& parser, std::string_view bytes) {
  return XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) ==
         XML_STATUS_OK;
}

}  // namespace strict_xml_internal

// Empty when `bytes`, read in `encoding` (which overrides any declaration in them), are a
// well-formed document; otherwise what Expat says is wrong and where.
inline std::string StrictXmlError(std::string_view bytes, const char* encoding) {
  const strict_xml_internal::ParserPtr parser(XML_ParserCreateNS(encoding, '|'));
  if (strict_xml_internal::Parse(parser, bytes)) return "";
  return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser.get()));
}

// The character data of the whole document `bytes` (UTF-8), references decoded, as the
// strict reader reads it; nothing when the document is not well-formed.
inline std::optional<std::string> StrictXmlText(std::string_view bytes,
                                                const char* encoding = "UTF-8") {
  const strict_xml_internal::ParserPtr parser(XML_ParserCreateNS(encoding, '|'));
  std::string text;
  XML_SetUserData(parser.get(), &text);
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* chars, int length) {
    static_cast<std::string*>(data)->append(chars, static_cast<size_t>(length));
  });
  if (!strict_xml_internal::Parse(parser, bytes)) return std::nullopt;
  return text;
}

// Whether the text is accepted by the strict reader as the content of an element.
inline bool StrictReaderTakesAsContent(std::u16string_view text) {
  return StrictXmlError("<k>" + Utf16ToUtf8(text) + "</k>", "UTF-8").empty();
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_RELATED_STRICT_XML_H_
