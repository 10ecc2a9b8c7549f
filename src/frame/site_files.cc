#include "src/frame/site_files.h"

#include <algorithm>
#include <climits>

#include "src/frame/keyword_forms.h"

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The parts of the two scripts.
constexpr std::u16string_view kResultsPageStart = u"<Script>location.replace('search.html?keyword=";
constexpr std::u16string_view kResultsPageCount = u"&tn=";
constexpr std::u16string_view kResultsPageEnd = u"');</Script>";
// This start names search.asp where the other names search.html, so neither parser accepts the
// other's script.
constexpr std::u16string_view kHarvestAnewStart = u"<Script>location.replace('search.asp?keyword=";
constexpr std::u16string_view kHarvestAnewEnd = u"&anew=1');</Script>";

}  // namespace

// Engine 2 with code 31-45 gives Temp\2_31-45.xml.
std::u16string EngineResultPath(std::u16string_view engine_id, std::u16string_view keyword_code) {
  std::u16string path = Utf8ToUtf16(kEngineResultFolder) + u"\\";
  path += engine_id;
  path += u'_';
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string KeywordIndexPath(std::u16string_view index_folder,
                                std::u16string_view keyword_code) {
  std::u16string path(index_folder);
  // The separator is added unconditionally, so a folder that already ends in a backslash gets two.
  path += u'\\';
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string ResultsPageScript(std::u16string_view hex_keyword, size_t item_count) {
  std::u16string script(kResultsPageStart);
  script += hex_keyword;
  script += kResultsPageCount;
  script += DecimalText(static_cast<long long>(item_count));
  script += kResultsPageEnd;
  return script;
}

std::u16string HarvestAnewScript(std::u16string_view encoded_keyword) {
  std::u16string script(kHarvestAnewStart);
  script += encoded_keyword;
  script += kHarvestAnewEnd;
  return script;
}

std::optional<std::u16string> ParseKeywordIndexFileName(std::u16string_view file_name) {
  constexpr std::u16string_view kEnd = u".xml";
  if (!file_name.ends_with(kEnd)) return std::nullopt;
  const std::u16string_view code = file_name.substr(0, file_name.size() - kEnd.size());
  // The bare name .xml leaves an empty code and is refused. 31-45.xml yields 31-45, while
  // 2_31-45.xml fails on the underscore below, so an engine result file is not taken for an index
  // file.
  if (code.empty() || code.size() > kKeywordCodeMaxLength) return std::nullopt;
  for (const char16_t c : code) {
    if ((c < u'0' || c > u'9') && c != u'-') return std::nullopt;
  }
  return std::u16string(code);
}

int64_t LastEngineNumber(const ScriptValue& engine_count, std::string_view where) {
  const double count = engine_count.ToDouble();
  // The comparison is negated so that NaN, for which count >= 1 is false, also gives 0.
  if (!(count >= 1)) return 0;
  if (count > INT32_MAX) {
    throw MakeError(kOverflow, where,
                    "engine count " + Utf16ToUtf8(engine_count.ToText()) + " is out of range");
  }
  // The cast drops the fraction, which for a count of at least 1 means rounding down: 3.7 gives 3.
  return static_cast<int64_t>(count);
}

// Unfilled slots still get their separator, so the number of joining spaces depends on slot_count
// alone: items a and b in 4 slots give "a b" followed by two spaces.
std::u16string ItemLine(std::span<const std::u16string> items, size_t slot_count) {
  std::u16string line;
  for (size_t slot = 0; slot < slot_count; ++slot) {
    if (slot > 0) line += u' ';
    if (slot < items.size()) line += items[slot];
  }
  return line;
}

std::u16string ListFileText(std::u16string_view items) {
  std::u16string text;
  text.reserve(items.size() + 80);
  text += kXmlDeclaration;
  text += u"\r\n<xml>\r\n<list>\r\n";
  // The items go in unescaped, so they must already be valid XML content.
  text += items;
  text += u"\r\n</list>\r\n</xml>";
  return text;
}

std::shared_ptr<FileSystem> CreateFileSystem(Server& server) {
  auto files =
      std::dynamic_pointer_cast<FileSystem>(server.CreateObject(u"Scripting.FileSystemObject"));
  // The cast gives null both for a null object and for one of another type.
  if (files == nullptr) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "'Scripting.FileSystemObject' is not a file service");
  }
  return files;
}

std::shared_ptr<XmlDocument> CreateXmlDocument(Server& server) {
  auto document = std::dynamic_pointer_cast<XmlDocument>(server.CreateObject(u"Microsoft.XMLDOM"));
  if (document == nullptr) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "'Microsoft.XMLDOM' is not an XML reader");
  }
  return document;
}

void WriteUnicodeFile(FileSystem& files, std::string_view path, std::u16string_view text) {
  std::unique_ptr<TextWriter> writer = files.CreateTextFile(path);
  writer->Write(text);
  writer->Close();
}

XmlNode LoadList(XmlDocument& document, std::string_view path) {
  document.Load(path);
  XmlNode list = document.DocumentElement().SelectSingleNode(u"list");
  if (list.is_nothing()) {
    throw MakeError(kObjectRequired, "Microsoft.XMLDOM",
                    "no <list> element under the document element of " + document.Describe());
  }
  return list;
}

size_t CountListItems(Server& server, std::string_view path) {
  // The document is held in a local until ChildCount has run, because the node LoadList returns
  // depends on it.
  std::shared_ptr<XmlDocument> document = CreateXmlDocument(server);
  return LoadList(*document, path).ChildCount();
}

std::vector<IndexItem> IndexItemsOf(const XmlNode& list) {
  std::vector<IndexItem> items;
  for (const XmlNode& item : list.Children()) {
    const std::vector<XmlNode> fields = item.Children();
    if (fields.size() < 4) continue;
    items.push_back(
        IndexItem{fields[0].Text(), fields[1].Text(), fields[2].Text(), fields[3].Text()});
  }
  return items;
}

}  // namespace vantiquery
