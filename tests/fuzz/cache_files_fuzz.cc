// The cache files over any harvested texts and any file bytes: an engine result file and a
// related-keyword file built from any texts are well-formed XML that reads back as those
// texts; the aggregation of such a file, beside a file of any bytes, writes an index file
// that is well-formed XML and holds only addresses the engine files hold; and the list
// reader takes any bytes without failing otherwise than by its error.
//
// Input: the engine's name, then address, title and summary of each item, then the words
// of a related-keyword file, all separated by U+0001; the raw bytes are also written as a
// second engine's file and as an index file (fuzz_support.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/aggregate/item_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/harvest/engine_result_file.h"
#include "src/platform/linux_platform.h"
#include "src/platform/pugixml_document.h"
#include "src/related/related_keyword_file.h"
#include "tests/fakes/test_host.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/related/strict_xml.h"

namespace vantiquery {
namespace {

using fuzz::Require;

constexpr std::u16string_view kKeyword = u"fuzz";

// The folder of the run's files, with the aggregation's folders in it.
const std::string& RunFolder() {
  static const fuzz::ScratchFolder folder("vantiquery-fuzz");
  static const bool made = [] {
    std::filesystem::create_directory(folder.path() + "/Temp");
    std::filesystem::create_directory(folder.path() + "/index");
    return true;
  }();
  static_cast<void>(made);
  return folder.path();
}

std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "a file of the run folder can be written");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text as an XML reader gives it back: line ends as LF, and nothing for white space
// alone (the reader drops text made only of it).
std::u16string AsRead(std::u16string_view text) {
  std::u16string read = ReplaceAll(ReplaceAll(text, u"\r\n", u"\n"), u"\r", u"\n");
  if (read.find_first_not_of(u" \t\n") == std::u16string::npos) read.clear();
  return read;
}

// The texts of the children of each child of the file's <list>; nothing when the list
// reader refuses the file.
std::optional<std::vector<std::vector<std::u16string>>> ReadList(const std::string& path) {
  const std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    std::vector<std::vector<std::u16string>> items;
    for (const XmlNode& item : LoadList(*document, path).Children()) {
      std::vector<std::u16string> fields;
      for (const XmlNode& field : item.Children()) fields.push_back(AsRead(field.Text()));
      items.push_back(std::move(fields));
    }
    return items;
  } catch (const ScriptError&) {
    return std::nullopt;
  }
}

void RequireWellFormed(const std::string& path, const char* property) {
  const std::string bytes = ReadFile(path);
  Require(bytes.starts_with("\xFF\xFE"), property);
  Require(StrictXmlError(bytes, "UTF-16").empty(), property);
}

// The engine result file of `items` as engine 1, read back.
void CheckEngineFile(const std::u16string& engine, const std::vector<HarvestedItem>& items) {
  std::vector<std::u16string> fragments;
  for (const HarvestedItem& item : items) fragments.push_back(EngineItemFragment(engine, item));
  const std::string path = RunFolder() + "/Temp/1_" + Utf16ToUtf8(KeywordEncode(kKeyword)) + ".xml";
  WriteFile(path, Utf16LeFile(EngineResultFileText(fragments)));
  RequireWellFormed(path, "an engine result file is well-formed XML");
  const auto read = ReadList(path);
  Require(read.has_value() && read->size() == items.size(),
          "an engine result file reads back item for item");
  for (size_t i = 0; i < items.size(); ++i) {
    const std::vector<std::u16string>& fields = (*read)[i];
    Require(fields.size() == 5, "an item reads back with its five fields");
    Require(fields[2] == AsRead(WithoutXmlForbiddenUnits(items[i].url)),
            "an address reads back as it was harvested");
  }
}

void CheckRelatedFile(const std::vector<std::u16string>& words) {
  const std::string path = RunFolder() + "/related.xml";
  WriteFile(path, Utf16LeFile(RelatedKeywordFileText(words)));
  RequireWellFormed(path, "a related-keyword file is well-formed XML");
  const auto read = ReadList(path);
  Require(read.has_value() && read->size() == words.size(),
          "a related-keyword file reads back word for word");
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u16string stored = StoredKeywordWord(words[i]);
    if (stored != WithoutXmlForbiddenUnits(words[i])) {
      // Escaped: read back as its own literal text.
      Require((*read)[i].size() == 1 && (*read)[i][0] == AsRead(WithoutXmlForbiddenUnits(words[i])),
              "an escaped word reads back as its literal text");
    }
  }
}

void CheckAggregation(TestHost& host, std::string_view raw_bytes,
                      const std::vector<HarvestedItem>& items) {
  const std::string code = Utf16ToUtf8(KeywordEncode(kKeyword));
  WriteFile(RunFolder() + "/Temp/2_" + code + ".xml", raw_bytes);
  const std::string index = RunFolder() + "/index/" + code + ".xml";
  std::filesystem::remove(index);
  host.NewPage();
  const std::shared_ptr<Component> polymerizer = host.Create(u"Vantiquery.Polymerizer");
  try {
    TestHost::Call(*polymerizer, u"Polymerizer",
                   {ScriptValue(kKeyword), ScriptValue(2), ScriptValue(u"index"), ScriptValue(0)});
  } catch (const ScriptError&) {
    // A file it cannot read stops the aggregation with its error.
  }
  if (!std::filesystem::exists(index)) return;
  RequireWellFormed(index, "an index file is well-formed XML");
  const auto read = ReadList(index);
  Require(read.has_value() && read->size() <= kItemTableSlots, "an index file reads back");
  std::set<std::u16string> known;
  for (const HarvestedItem& item : items) known.insert(AsRead(WithoutXmlForbiddenUnits(item.url)));
  const bool raw_file_read = ReadList(RunFolder() + "/Temp/2_" + code + ".xml").has_value();
  for (const std::vector<std::u16string>& fields : *read) {
    Require(fields.size() == 4, "an index item has its four fields");
    // Without a readable second file, every address is one of the first file's.
    if (!raw_file_read) Require(known.contains(fields[1]), "the index holds harvested addresses");
  }
}

}  // namespace
}  // namespace vantiquery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  static const std::unique_ptr<TestHost> host = [] {
    auto made = std::make_unique<TestHost>(RunFolder());
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    RegisterLinuxHostServices(made->registry(), config);
    return made;
  }();

  const std::span<const uint8_t> bytes(data, size);
  const std::vector<std::u16string> fields = fuzz::Fields(fuzz::TextOf(bytes), 1 + 3 * 4 + 8);
  std::vector<HarvestedItem> items;
  for (size_t i = 1; i + 2 < 1 + 3 * 4; i += 3) {
    if (fields[i].empty() && fields[i + 1].empty() && fields[i + 2].empty()) continue;
    items.push_back(
        HarvestedItem{static_cast<int>(items.size() + 1), fields[i], fields[i + 1], fields[i + 2]});
  }
  std::vector<std::u16string> words;
  for (size_t i = 1 + 3 * 4; i < fields.size(); ++i) {
    if (!fields[i].empty()) words.push_back(fields[i]);
  }

  CheckEngineFile(fields[0], items);
  CheckRelatedFile(words);
  CheckAggregation(*host, std::string_view(reinterpret_cast<const char*>(data), size), items);
  // Any bytes as a list file: read or refused, nothing else.
  const std::string listed = RunFolder() + "/listed.xml";
  WriteFile(listed, std::string_view(reinterpret_cast<const char*>(data), size));
  ReadList(listed);
  return 0;
}
