#include "src/frame/site_files.h"

#include <climits>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string EngineResultPath(std::u16string_view engine_id, std::u16string_view keyword_code) {
  std::u16string path = u"Temp\\";
  path += engine_id;
  path += u'_';
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string KeywordIndexPath(std::u16string_view index_folder,
                                std::u16string_view keyword_code) {
  std::u16string path(index_folder);
  path += u'\\';
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string ResultsPageScript(std::u16string_view hex_keyword, size_t item_count) {
  std::u16string script = u"<Script>location.replace('search.html?keyword=";
  script += hex_keyword;
  script += u"&tn=";
  script += DecimalText(static_cast<long long>(item_count));
  script += u"');</Script>";
  return script;
}

std::u16string HarvestAnewScript(std::u16string_view encoded_keyword) {
  std::u16string script = u"<Script>location.replace('search.asp?keyword=";
  script += encoded_keyword;
  script += u"&anew=1');</Script>";
  return script;
}

int64_t LastEngineNumber(const ScriptValue& engine_count, std::string_view where) {
  const double count = engine_count.ToDouble();
  if (!(count >= 1)) return 0;
  if (count > INT32_MAX) {
    throw MakeError(kOverflow, where,
                    "engine count " + Utf16ToUtf8(engine_count.ToText()) + " is out of range");
  }
  return static_cast<int64_t>(count);
}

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
  text += items;
  text += u"\r\n</list>\r\n</xml>";
  return text;
}

std::shared_ptr<FileSystem> CreateFileSystem(Server& server) {
  auto files =
      std::dynamic_pointer_cast<FileSystem>(server.CreateObject(u"Scripting.FileSystemObject"));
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
  std::shared_ptr<XmlDocument> document = CreateXmlDocument(server);
  return LoadList(*document, path).ChildCount();
}

}  // namespace vantiquery
