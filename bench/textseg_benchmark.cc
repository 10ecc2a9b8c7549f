// Dictionary segmentation with the word lists built from jieba's dictionary, on the 1000
// texts of bench/data/short-texts-zh.txt (200 characters each, about half of them Han).
//
//   BM_WordSegmentation        the method WordSegmentation of an attached object, per
//                              call, the dictionary loaded before timing
//   BM_SegmentWords            the pipeline alone, without the method call and the store
//   BM_SubstringSearchSegmentation
//                              the same results the slow way its steps read: pattern
//                              replacements, a substring search of the letter's whole
//                              text per pair, one replace-all per found word
//   BM_DictionaryLoad          the first WordAnalysis of a site: 23 files read, decoded,
//                              cached and indexed
//
// bench/textseg_compare.sh runs these beside jieba.cut and friso on the same texts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/word_list_builder.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "src/platform/pcre2_regex.h"
#include "src/textseg/dictionary.h"
#include "src/textseg/segmentation.h"
#include "tests/fakes/literal_segmentation.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

std::vector<std::u16string> LoadTexts() {
  std::ifstream in(std::string(VANTIQUERY_BENCH_LOCAL_DATA_DIR) + "/short-texts-zh.txt");
  std::vector<std::u16string> texts;
  std::string line;
  while (std::getline(in, line)) texts.push_back(Utf8ToUtf16(line));
  if (texts.empty()) throw std::runtime_error("no texts in bench/data/short-texts-zh.txt");
  return texts;
}

const std::vector<std::u16string>& Texts() {
  static const std::vector<std::u16string> texts = LoadTexts();
  return texts;
}

// The word lists of jieba's dictionary, built once into a temporary folder that is
// removed when the benchmark ends.
class WordListFolder {
 public:
  WordListFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vq-wordlists.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::ifstream dictionary(VANTIQUERY_JIEBA_DICTIONARY, std::ios::binary);
    if (!dictionary) throw std::runtime_error("cannot read " VANTIQUERY_JIEBA_DICTIONARY);
    const Result<void> written = WriteWordLists(BuildWordLists(dictionary), path_);
    if (!written) throw std::runtime_error(written.error());
  }
  WordListFolder(const WordListFolder&) = delete;  // owns the folder on disk
  WordListFolder& operator=(const WordListFolder&) = delete;
  ~WordListFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The fastest repetition: on a shared machine the steadiest figure.
double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

const WordListFolder& Lists() {
  static const WordListFolder folder;
  return folder;
}

// A site's page with the word lists, as a page of the host would have it.
struct Site {
  Site() {
    RegisterLinuxHostServices(host.registry(), PlatformConfig{"/nonexistent"});
    host.SetWordListFolder(Lists().path());
  }
  TestHost host;
};

void BM_WordSegmentation(benchmark::State& state) {
  Site site;
  std::shared_ptr<Component> segmentation = site.host.Create(u"Vantiquery.WordSegmentation");
  const int32_t method = *segmentation->MemberId(u"WordSegmentation");
  std::vector<ScriptValue> args(1);
  args[0] = ScriptValue(u"");
  segmentation->Invoke(method, args);  // loads the dictionary
  const std::vector<std::u16string>& texts = Texts();
  std::vector<ScriptValue> values(texts.begin(), texts.end());
  size_t i = 0;
  for (auto _ : state) {
    args[0] = values[i];
    benchmark::DoNotOptimize(segmentation->Invoke(method, args));
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WordSegmentation)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_SegmentWords(benchmark::State& state) {
  Site site;
  std::shared_ptr<Component> segmentation = site.host.Create(u"Vantiquery.WordSegmentation");
  TestHost::Call(*segmentation, u"WordAnalysis", {ScriptValue(u"")});
  const ScriptValue stored = site.host.application().Get(kDictionaryIndexName);
  const auto dictionary = std::dynamic_pointer_cast<const DictionaryIndex>(stored.object());
  const std::vector<std::u16string>& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SegmentWords(texts[i], *dictionary));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentWords)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_SubstringSearchSegmentation(benchmark::State& state) {
  Site site;
  std::shared_ptr<Component> segmentation = site.host.Create(u"Vantiquery.WordSegmentation");
  TestHost::Call(*segmentation, u"WordAnalysis", {ScriptValue(u"")});
  std::map<char16_t, std::u16string> letters;
  for (const char16_t letter : kWordListLetters) {
    letters[letter] = site.host.application().Get(DictionaryEntryName(letter)).ToText();
  }
  const LiteralSegmentation literal(*MakePcre2RegexEngine(), std::move(letters));
  const std::vector<std::u16string>& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(literal.WordSegmentation(texts[i]));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubstringSearchSegmentation)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

void BM_DictionaryLoad(benchmark::State& state) {
  Site site;
  Lists();
  for (auto _ : state) {
    // A site's first call: the store is new, so "DictionaryA" is empty.
    state.PauseTiming();
    auto application = std::make_shared<ApplicationStore>();
    auto page = std::make_unique<Page>(
        PageSettings{"/nonexistent", "", kCodePageGbk},
        std::shared_ptr<const ClassRegistry>(&site.host.registry(), [](const ClassRegistry*) {}),
        application);
    auto segmentation = std::dynamic_pointer_cast<Component>(
        page->scripting_context()->server()->CreateObject(u"Vantiquery.WordSegmentation"));
    std::vector<ScriptValue> args = {ScriptValue(u"")};
    state.ResumeTiming();
    segmentation->InvokeByName(u"WordAnalysis", args);
    state.PauseTiming();
    segmentation.reset();
    page.reset();
    application.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DictionaryLoad)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ComputeStatistics("min", Fastest);

}  // namespace
}  // namespace vantiquery
