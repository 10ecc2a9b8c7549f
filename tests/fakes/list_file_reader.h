// Reading the site's list files back in tests: the UTF-16 text with its byte-order mark,
// the item line between the fixed lines, and the items as an XML reader sees them.

#ifndef VANTIQUERY_TESTS_FAKES_LIST_FILE_READER_H_
#define VANTIQUERY_TESTS_FAKES_LIST_FILE_READER_H_

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/host_services.h"
#include "src/frame/text.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {

// The text before and after the item line of every list file.
inline constexpr std::u16string_view kListFileHead =
    u"<?xml version=\"1.0\" encoding=\"unicode\"?>\r\n<xml>\r\n<list>\r\n";
inline constexpr std::u16string_view kListFileTail = u"\r\n</list>\r\n</xml>";

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a UTF-16LE file; a missing byte-order mark is a test failure.
inline std::u16string ReadUnicodeFile(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
    ADD_FAILURE() << path << " does not begin with FF FE";
    return u"";
  }
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

// The item line (line 4) of a list file's text; a file whose other lines differ from the
// fixed ones is a test failure.
inline std::u16string ItemLine(std::u16string_view text) {
  if (!text.starts_with(kListFileHead) || !text.ends_with(kListFileTail) ||
      text.size() < kListFileHead.size() + kListFileTail.size()) {
    ADD_FAILURE() << "not a list file: " << Utf16ToUtf8(text);
    return u"";
  }
  text.remove_prefix(kListFileHead.size());
  text.remove_suffix(kListFileTail.size());
  return std::u16string(text);
}

// The number of spaces at the end of `line`.
inline size_t TrailingSpaces(std::u16string_view line) {
  const size_t last = line.find_last_not_of(u' ');
  return last == std::u16string_view::npos ? line.size() : line.size() - last - 1;
}

// The children of <list> as an XML reader sees them: for each, the texts of its own
// children in order.
inline std::vector<std::vector<std::u16string>> ReadListItems(const std::string& path) {
  std::vector<std::vector<std::u16string>> items;
  const std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  if (!document->Load(path)) {
    ADD_FAILURE() << path << ": " << document->LoadError();
    return items;
  }
  const XmlNode list = document->DocumentElement().SelectSingleNode(u"list");
  if (list.is_nothing()) {
    ADD_FAILURE() << path << " has no <list>";
    return items;
  }
  for (const XmlNode& item : list.Children()) {
    std::vector<std::u16string> fields;
    for (const XmlNode& field : item.Children()) fields.push_back(field.Text());
    items.push_back(std::move(fields));
  }
  return items;
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_LIST_FILE_READER_H_
