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
// Documents made with a ParsedDocumentCache share it: a file that has not changed since
// it was last parsed (the same device, inode, size and modification time, read from the
// file as it is opened) is not read and parsed again. The site's cache files are
// replaced by rename, so a new file is a new inode; a file changed in place has a new
// modification time. Only small files are kept, and only so many: the least recently
// used goes first.
//
// Thread-safety: one document, one thread; a cache may be shared by every thread.

#ifndef VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_
#define VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "src/frame/host_services.h"

namespace vantiquery {

class ParsedDocumentCache;

// How many loads a cache has answered without parsing (for tests and diagnostics).
size_t CacheHits(const ParsedDocumentCache& cache);

// A cache of parsed files for the documents of one process. `max_documents` documents of
// at most `max_file_bytes` bytes each are kept.
std::shared_ptr<ParsedDocumentCache> MakeParsedDocumentCache(size_t max_documents = 128,
                                                             size_t max_file_bytes = 64 * 1024);

// The number of child nodes of the first element "list" under the document element of the
// XML text `document`, counted as a document loaded from a file counts them (white-space
// text dropped); nothing when the text does not parse as one document or has no such
// element. For a writer's own text, read back without a file.
std::optional<size_t> ListItemCount(std::u16string_view document);

// A new, empty document: DocumentElement() is nothing until a Load succeeds. With a
// cache, unchanged files are parsed once.
std::shared_ptr<XmlDocument> MakePugixmlDocument(
    std::shared_ptr<ParsedDocumentCache> cache = nullptr);

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_PUGIXML_DOCUMENT_H_
