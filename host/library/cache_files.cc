/*
 * Maps a keyword to its cache files and reads the lists in them. Paths are built from the
 * keyword's code, so keywords of one code share files, and a related-keyword list is believed only
 * when the note beside it names the keyword asked for. RelatedFileTurn lets one holder per code
 * through, using a set shared by the whole process. The functions that read, note and remove files
 * take no turn themselves; keeping a list and its note in step is up to the caller holding one.
 */
#include "host/library/cache_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

#include "host/config/site_paths.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/atomic_file.h"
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

namespace {

std::string RelatedNoteFile(const SiteConfig& config, std::u16string_view keyword) {
  std::string path = RelatedKeywordFile(config, keyword);
  // Relies on the path ending in a four-character extension. On a path shorter than that the
  // unsigned position would wrap and replace would throw.
  path.replace(path.size() - 4, 4, ".for");  // "<code>.xml" -> "<code>.for"
  return path;
}

// The codes whose related-keyword list is being made on this host.
struct RelatedTurns {
  Mutex mutex;
  // One condition serves every code, so a wake-up does not mean that the waiter's own code is
  // free.
  CondVar ended{mutex};
  std::set<std::u16string> taken GUARDED_BY(mutex);
};

RelatedTurns& Turns() {
  static RelatedTurns turns;
  return turns;
}

}  // namespace

bool RelatedFileHolds(const SiteConfig& config, std::u16string_view keyword) {
  std::ifstream in(RelatedNoteFile(config, keyword), std::ios::binary);
  if (!in) return false;
  const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole note is compared byte for byte, so even a trailing newline would make it name no
  // matching keyword.
  return noted == Utf16ToUtf8(keyword);
}

Result<void> NoteRelatedFileHolds(const SiteConfig& config, std::u16string_view keyword) {
  return ReplaceFileContents(RelatedNoteFile(config, keyword), Utf16ToUtf8(keyword), 0644,
                             AtomicFile::Sync::kNo);
}

void RemoveRelatedFile(const SiteConfig& config, std::u16string_view keyword) {
  std::error_code ignored;
  std::filesystem::remove(RelatedNoteFile(config, keyword), ignored);
  std::filesystem::remove(RelatedKeywordFile(config, keyword), ignored);
}

// Blocks until the code is free. A thread that already holds a turn must not ask for another of
// the same code, even for a different keyword: it would wait for itself forever.
RelatedFileTurn::RelatedFileTurn(std::u16string_view keyword) : code_(KeywordEncode(keyword)) {
  RelatedTurns& turns = Turns();
  MutexLock lock(turns.mutex);
  while (turns.taken.contains(code_)) turns.ended.Wait();
  turns.taken.insert(code_);
}

RelatedFileTurn::~RelatedFileTurn() {
  RelatedTurns& turns = Turns();
  {
    // The inner scope gives the mutex up before the signal, so that woken waiters do not run
    // straight into a lock still held here.
    MutexLock lock(turns.mutex);
    turns.taken.erase(code_);
  }
  // Waking a single waiter could pick one for another code, which would go back to sleep while the
  // waiter for this code was never told.
  turns.ended.SignalAll();
}

std::optional<std::vector<IndexItem>> ReadIndexItems(const Site& site,
                                                     std::u16string_view keyword) {
  const std::string path = KeywordIndexFile(site.config(), keyword);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // The error is tested first because a failed file_size returns the largest uintmax_t, which
  // would pass the size test.
  if (error || size < static_cast<uintmax_t>(kSmallestReadableFile)) return std::nullopt;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    return IndexItemsOf(LoadList(*document, path));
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
  if (!std::filesystem::exists(path, error) || !RelatedFileHolds(config, keyword)) return words;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    for (const XmlNode& item : LoadList(*document, path).Children()) {
      const std::vector<XmlNode> fields = item.Children();
      // The word is the item's first child; an item without children is skipped.
      if (!fields.empty()) words.push_back(fields[0].Text());
    }
  } catch (const ScriptError&) {
    // A failure partway drops the words already gathered, so the caller gets the full list or
    // none.
    words.clear();
  }
  return words;
}

}  // namespace vantiquery
