// Whether a text can stand as it is between the tags of an XML element.
//
// The related-keyword file keeps a harvested word as it is when it is well-formed
// element content (so that markup in it is read back as its text), and escapes it
// otherwise. This check decides which: it accepts what XML 1.0 with namespaces accepts
// as the content of an element in a document without a DTD, and a little less.
//
// Accepted: character data without "]]>"; the five predefined entity references and
// character references to characters XML allows; elements with matching end tags and
// attributes (quoted values without "<", "&" only as such a reference, no name twice);
// comments without "--" inside; processing instructions whose target is not "xml";
// CDATA sections. Refused as well, though some readers would take them: names with a
// ":" (a prefix no reader here has declared), names with characters beyond the letters
// every reader takes (ASCII, Latin-1 letters, CJK ideographs, kana, Hangul), and the
// attribute "xmlns".
//
// The text must already be free of the code units XML forbids (WithoutXmlForbiddenUnits);
// any it holds is refused. The check is one pass; it keeps the open elements' names
// (views into the text) and each tag's attribute names.
//
// Thread-safety: pure function.

#ifndef VANTIQUERY_SRC_RELATED_WELL_FORMED_XML_H_
#define VANTIQUERY_SRC_RELATED_WELL_FORMED_XML_H_

#include <string_view>

namespace vantiquery {

bool IsWellFormedXmlContent(std::u16string_view text);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_RELATED_WELL_FORMED_XML_H_
