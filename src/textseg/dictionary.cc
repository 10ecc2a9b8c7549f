#include "src/textseg/dictionary.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/textseg/character_utilities.h"

namespace vantiquery {
namespace {

// Of the index: at most half of the slots in use, so that a probe for an absent pair
// (most probes: most neighbouring characters are not words) ends after a slot or two.
constexpr size_t kSlotsPerPair = 2;
constexpr size_t kFewestSlots = 16;

const std::shared_ptr<const DictionaryIndex>& EmptyIndex() {
  static const std::shared_ptr<const DictionaryIndex> empty = std::make_shared<DictionaryIndex>();
  return empty;
}

// The index in the store, or the empty index when there is none.
std::shared_ptr<const DictionaryIndex> StoredIndex(const Application& application) {
  const ScriptValue value = application.Get(kDictionaryIndexName);
  if (value.is_object()) {
    if (auto index = std::dynamic_pointer_cast<const DictionaryIndex>(value.object())) {
      return index;
    }
  }
  return EmptyIndex();
}

// 53 for a missing list, naming the list and the folder that should hold all of them.
ScriptError MissingWordList(std::string_view where, const std::string& path,
                            const std::string& folder, const std::string& windows_folder) {
  const std::string lists = folder.empty() ? windows_folder + "\\system32\\Vantilex" : folder;
  return MakeError(kFileNotFound, where,
                   "the word list \"" + path + "\" does not exist; the folder \"" + lists +
                       "\" must hold WordListA.vwl to WordListZ.vwl");
}

void LoadWordLists(const Component& component, std::u16string_view method) {
  const std::string where = component.Where(method);
  Application& application = component.application(method);
  const std::shared_ptr<FileSystem> files = CreateFileSystem(component.server(method));
  const std::string& folder = component.services().word_list_folder;
  const std::string windows_folder = folder.empty() ? files->GetSpecialFolder(0) : std::string();

  // Letters not stored by this load keep what an earlier load stored, texts and pairs
  // alike, so the index starts from the one in the store.
  std::shared_ptr<const DictionaryIndex> index = StoredIndex(application);
  for (const char16_t letter : kWordListLetters) {
    const std::string path = WordListPath(folder, windows_folder, letter);
    if (!files->FileExists(path)) throw MissingWordList(where, path, folder, windows_folder);
    // The list is opened (and so must be readable) whatever its size.
    std::u16string text = files->ReadAnsiTextFile(path);
    if (files->FileSize(path) <= kLargestIgnoredWordList) continue;
    auto pairs = std::make_shared<const WordPairSet>(letter, text);
    application.Set(DictionaryEntryName(letter), ScriptValue(std::move(text)));
    // The pairs follow their text at once, so that a failure at a later letter leaves the
    // index describing exactly the texts stored.
    std::shared_ptr<DictionaryIndex> next = index->With(letter, std::move(pairs));
    application.Set(kDictionaryIndexName, ScriptValue(std::shared_ptr<ScriptObject>(next)));
    index = std::move(next);
  }
}

}  // namespace

std::string WordListFileName(char16_t letter) {
  return "WordList" + std::string(1, static_cast<char>(letter)) + ".vwl";
}

std::string WordListPath(std::string_view folder, std::string_view windows_folder,
                         char16_t letter) {
  if (!folder.empty()) return std::string(folder) + "/" + WordListFileName(letter);
  return std::string(windows_folder) + "\\system32\\Vantilex\\" + WordListFileName(letter);
}

std::u16string DictionaryEntryName(char16_t letter) {
  return std::u16string(u"Dictionary") + letter;
}

WordPairSet::WordPairSet(char16_t letter, std::u16string_view text) {
  size_t candidates = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] == u',' && PinyinInitial(text[i - 2]) == letter) ++candidates;
  }
  if (candidates == 0) return;
  Resize(candidates);
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] == u',' && PinyinInitial(text[i - 2]) == letter) {
      Insert(Key(text[i - 2], text[i - 1]));
    }
  }
  // Many words share their last two characters: a table sized for the distinct pairs is
  // a fraction of one sized for the commas, and a smaller table stays in the caches.
  if (SlotsFor(size_) < slots_.size()) {
    const std::vector<uint32_t> keys = std::move(slots_);
    Resize(size_);
    size_ = 0;
    for (const uint32_t key : keys) {
      if (key != 0) Insert(key);
    }
  }
}

size_t WordPairSet::SlotsFor(size_t pairs) {
  return std::bit_ceil(std::max(kFewestSlots, pairs * kSlotsPerPair));
}

void WordPairSet::Resize(size_t pairs) {
  slots_.assign(SlotsFor(pairs), 0);
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(slots_.size()));
}

void WordPairSet::Insert(uint32_t key) {
  for (size_t slot = Slot(key);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == key) return;
    if (slots_[slot] == 0) {
      slots_[slot] = key;
      ++size_;
      return;
    }
  }
}

std::shared_ptr<DictionaryIndex> DictionaryIndex::With(
    char16_t letter, std::shared_ptr<const WordPairSet> pairs) const {
  auto copy = std::make_shared<DictionaryIndex>(*this);
  copy->letters_[static_cast<size_t>(letter - u'A')] = std::move(pairs);
  return copy;
}

bool DictionaryIndex::Contains(char16_t first, char16_t second) const {
  const char16_t initial = PinyinInitial(first);
  if (initial == 0) return false;
  const WordPairSet* pairs = letters_[static_cast<size_t>(initial - u'A')].get();
  return pairs != nullptr && pairs->Contains(first, second);
}

void DictionaryIndex::Prefetch(char16_t first, char16_t second) const {
  const char16_t initial = PinyinInitial(first);
  if (initial == 0) return;
  if (const WordPairSet* pairs = letters_[static_cast<size_t>(initial - u'A')].get()) {
    pairs->Prefetch(first, second);
  }
}

const WordPairSet* DictionaryIndex::Letter(char16_t letter) const {
  if (letter < u'A' || letter > u'Z') return nullptr;
  return letters_[static_cast<size_t>(letter - u'A')].get();
}

std::shared_ptr<const DictionaryIndex> LoadedDictionary(const Component& component,
                                                        std::u16string_view method) {
  const Application& application = component.application(method);
  // "DictionaryA", the entry of the first letter, says whether the lists are loaded.
  static constexpr std::u16string_view kLoadedMark = u"DictionaryA";
  if (application.IsEmptyText(kLoadedMark)) {
    // Loads run one at a time, and a page that waited for another's load finds the lists
    // loaded. Two loads at once would each store an index of the letters it has read so
    // far, and the later of them could take away letters the other had already stored.
    // Lookups never wait: they read what the store holds, as the store holds it.
    static std::mutex load_mutex;
    std::lock_guard<std::mutex> lock(load_mutex);
    if (application.IsEmptyText(kLoadedMark)) LoadWordLists(component, method);
  }
  return StoredIndex(application);
}

}  // namespace vantiquery
