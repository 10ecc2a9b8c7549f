// The XML document reader ("Microsoft.XMLDOM") on pugixml.
//
// Load reads and parses the whole file. The encoding is found the way XML parsers find
// it, byte-order mark first, so the library's own files (UTF-16LE with a mark, declared
// encoding="unicode", a name no parser knows) load. Text made only of white space is
// dropped, so between elements only the elements are child nodes; comments and
// processing instructions are dropped too. A node's text is the character data of all
// its descendants, joined, with character and entity references decoded.
//
// Nodes handed out by a document are valid until the document is destroyed or loads
// again.
//
// Thread-safety: one document, one thread.

#ifndef VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_
#define VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_

#include <memory>

#include "src/frame/host_services.h"

namespace vantiquery {

// A new, empty document: DocumentElement() is nothing until a Load succeeds.
std::shared_ptr<XmlDocument> MakePugixmlDocument();

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_
