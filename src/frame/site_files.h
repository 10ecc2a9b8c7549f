// The site's cache files and the host services that read and write them.
//
// The engine result files, the keyword index files and the related-keyword files are
// UTF-16 XML documents of one shape: a declaration, <xml>, <list>, one line of items,
// </list>, </xml>, lines separated by CR LF and no line break at the end. They are
// written whole through the file service and read back through the XML reader, both
// created through the page's Server as a page would.

#ifndef VANTIQUERY_FRAME_SITE_FILES_H_
#define VANTIQUERY_FRAME_SITE_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "src/frame/host_services.h"
#include "src/frame/page_context.h"

namespace vantiquery {

inline constexpr std::u16string_view kXmlDeclaration =
    u"<?xml version=\"1.0\" encoding=\"unicode\"?>";

// Files below this size are skipped by their readers.
inline constexpr int64_t kSmallestReadableFile = 1000;

// The whole text of a list file whose item line is `items`.
std::u16string ListFileText(std::u16string_view items);

// The file service and a new XML reader, made through the Server. Throw ScriptError 429
// when the host cannot make them.
std::shared_ptr<FileSystem> CreateFileSystem(Server& server);
std::shared_ptr<XmlDocument> CreateXmlDocument(Server& server);

// Replaces the file at `path` with `text` as UTF-16LE with a byte-order mark, in one
// write. Throws the file service's error.
void WriteUnicodeFile(FileSystem& files, std::string_view path, std::u16string_view text);

// Loads an XML file and returns the first element named "list" under its document
// element. Throws ScriptError 424 naming the file when it does not load or has no such
// element. The document must outlive the node.
XmlNode LoadList(XmlDocument& document, std::string_view path);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SITE_FILES_H_
