// The site's cache files as the host finds and reads them: the engine result files, the
// keyword index files and the related-keyword files the library writes.
//
// Every path comes from the library's own builders of the files' site paths
// (EngineResultPath, KeywordIndexPath, RelatedKeywordFilePath), mapped as a page at the
// site's root maps them, so the host reads exactly the file the library wrote.
//
// Thread-safety: pure functions over the file system; a file is replaced whole by its
// writer, so a reader sees one version of it.

#ifndef VANTIQUERY_HOST_LIBRARY_CACHE_FILES_H_
#define VANTIQUERY_HOST_LIBRARY_CACHE_FILES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/site_config.h"
#include "host/site/site.h"
#include "src/frame/result.h"
#include "src/frame/site_files.h"

namespace vantiquery {

// The engine result file of engine `engine` (from 1) for `keyword`.
std::string EngineResultFile(const SiteConfig& config, size_t engine, std::u16string_view keyword);
// The keyword index file of `keyword`.
std::string KeywordIndexFile(const SiteConfig& config, std::u16string_view keyword);
// The related-keyword file of `keyword`.
std::string RelatedKeywordFile(const SiteConfig& config, std::u16string_view keyword);

// Keywords of one code share a related-keyword file. Beside it the host notes whose words
// it holds ("keyword/<KeywordCode>.for": the keyword in UTF-8), so that another keyword of
// the code never gets them: whether the file holds `keyword`'s words (a file without a
// note, from before notes were kept, holds nobody's for sure)...
bool RelatedFileHolds(const SiteConfig& config, std::u16string_view keyword);
// ...the note that it does, written whole (failing, saying why, when it cannot be)...
Result<void> NoteRelatedFileHolds(const SiteConfig& config, std::u16string_view keyword);
// ...and the file removed with its note, the note first, so that no reader takes the
// words of the file that comes next for the ones of the note.
void RemoveRelatedFile(const SiteConfig& config, std::u16string_view keyword);

// One related-keyword list of a code at a time on this host: while one lives, another of
// the same code waits, so that a list harvested for one keyword is not read as another
// keyword's of the code, and a keyword asked for by many at once is fetched once.
class RelatedFileTurn {
 public:
  explicit RelatedFileTurn(std::u16string_view keyword);
  ~RelatedFileTurn();
  RelatedFileTurn(const RelatedFileTurn&) = delete;  // one turn, given back once
  RelatedFileTurn& operator=(const RelatedFileTurn&) = delete;

 private:
  std::u16string code_;
};

// The items of the keyword index file of `keyword`; nothing when the file is missing, too
// small to be read (as the results page skips it) or not readable (logged to the site).
std::optional<std::vector<IndexItem>> ReadIndexItems(const Site& site, std::u16string_view keyword);

// The words of the related-keyword file of `keyword`; none when it is missing or not
// readable.
std::vector<std::u16string> ReadRelatedWords(const SiteConfig& config, std::u16string_view keyword);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_LIBRARY_CACHE_FILES_H_
