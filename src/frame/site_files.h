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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/host_services.h"
#include "src/frame/page_context.h"
#include "src/frame/script_value.h"

namespace vantiquery {

inline constexpr std::u16string_view kXmlDeclaration =
    u"<?xml version=\"1.0\" encoding=\"unicode\"?>";

// The site paths of the cache files and the scripts that send the browser on, each built
// here and nowhere else.
//
// The folder of the engine result files, relative to the harvesting page's folder.
inline constexpr std::string_view kEngineResultFolder = "Temp";
// "Temp\<engine>_<KeywordCode>.xml": an engine's result file for a keyword, relative to
// the harvesting (and aggregating) page's folder.
std::u16string EngineResultPath(std::u16string_view engine_id, std::u16string_view keyword_code);
// IndexFolder + "\" + KeywordCode + ".xml": a keyword's index file.
std::u16string KeywordIndexPath(std::u16string_view index_folder, std::u16string_view keyword_code);
// The script that sends the browser to the results page with the keyword's hexadecimal
// form and the number of items in its index file.
std::u16string ResultsPageScript(std::u16string_view hex_keyword, size_t item_count);
// The script that sends the browser back to the search page with the order to harvest
// anew; `encoded_keyword` is the keyword as Server.URLEncode gives it.
std::u16string HarvestAnewScript(std::u16string_view encoded_keyword);

// The KeywordCode of a keyword index file's name ("<KeywordCode>.xml", the last part of
// KeywordIndexPath): digits and "-", at most kKeywordCodeMaxLength of them.
std::optional<std::u16string> ParseKeywordIndexFileName(std::u16string_view file_name);

// The engines of an engine count are numbered 1 to the count rounded down; this is that
// last number, 0 when the count is below 1. Throws ScriptError 6 raised at `where` when
// the count is beyond what an engine number can be (a 32-bit number), and what the
// conversion to a number throws.
int64_t LastEngineNumber(const ScriptValue& engine_count, std::string_view where);

// Files below this size are skipped by their readers.
inline constexpr int64_t kSmallestReadableFile = 1000;

// The item line of a list file: `slot_count` slots joined by single spaces, the first
// ones holding `items` in order and the rest empty. REQUIRES: items.size() <= slot_count.
std::u16string ItemLine(std::span<const std::u16string> items, size_t slot_count);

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

// The number of items of the list file at `path`, read through a new XML reader made
// through the Server, as the results page will count them. Throws as LoadList does.
size_t CountListItems(Server& server, std::string_view path);

// One item of a keyword index file, as a reader gets it back.
struct IndexItem {
  std::u16string source;
  std::u16string url;
  std::u16string title;
  std::u16string content;
};

// The items of a keyword index file's list (LoadList), in order; an item with fewer than
// four fields is passed over.
std::vector<IndexItem> IndexItemsOf(const XmlNode& list);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SITE_FILES_H_
