#include "src/frame/site_files.h"

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {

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

}  // namespace vantiquery
