#include "host/library/cache_files.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "host/site/site_paths.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/pugixml_document.h"
#include "src/related/related_keyword_file.h"

namespace vantiquery {

std::string EngineResultFile(const SiteConfig& config, size_t engine, std::u16string_view keyword) {
  return SiteFilePath(config, EngineResultPath(DecimalText(static_cast<long long>(engine)),
                                               KeywordEncode(keyword)));
}

std::string KeywordIndexFile(const SiteConfig& config, std::u16string_view keyword) {
  return SiteFilePath(
      config, KeywordIndexPath(Utf8ToUtf16(config.site.index_folder), KeywordEncode(keyword)));
}

std::string RelatedKeywordFile(const SiteConfig& config, std::u16string_view keyword) {
  return SiteFilePath(config, RelatedKeywordFilePath(KeywordEncode(keyword), u'\\'));
}

std::optional<std::vector<IndexItem>> ReadIndexItems(const Site& site,
                                                     std::u16string_view keyword) {
  const std::string path = KeywordIndexFile(site.config(), keyword);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size < static_cast<uintmax_t>(kSmallestReadableFile)) return std::nullopt;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    const XmlNode list = LoadList(*document, path);
    std::vector<IndexItem> items;
    for (const XmlNode& item : list.Children()) {
      const std::vector<XmlNode> fields = item.Children();
      if (fields.size() < 4) continue;
      items.push_back(
          IndexItem{fields[0].Text(), fields[1].Text(), fields[2].Text(), fields[3].Text()});
    }
    return items;
  } catch (const ScriptError& failure) {
    site.Log("index file " + path + ": " + failure.what());
    return std::nullopt;
  }
}

std::vector<std::u16string> ReadRelatedWords(const SiteConfig& config,
                                             std::u16string_view keyword) {
  const std::string path = RelatedKeywordFile(config, keyword);
  std::vector<std::u16string> words;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return words;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    for (const XmlNode& item : LoadList(*document, path).Children()) {
      const std::vector<XmlNode> fields = item.Children();
      if (!fields.empty()) words.push_back(fields[0].Text());
    }
  } catch (const ScriptError&) {
    words.clear();
  }
  return words;
}

}  // namespace vantiquery
