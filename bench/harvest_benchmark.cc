// The two halves of a search: the harvest of an engine's result page (cutting the 50
// result items out of the page, with their url, title and summary cleaned of markup, as
// Download does after the fetch) and the aggregation of ten engines' result files into
// the keyword's index file (Polymerizer over real files in a site folder).
//
// The page is engine-page-gbk.html from the bench data folder (README.md there describes
// it and the item markers used here); the text of the engine result files comes from
// short-texts-zh.txt in the same folder.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/engine_page.h"
#include "src/frame/host_services.h"
#include "src/frame/html_selector.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/script_value.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/harvest/engine_result_file.h"
#include "src/platform/icu_charset.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/linux_platform.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

constexpr char kShortTextsPath[] = VANTIQUERY_BENCH_DATA_DIR "/short-texts-zh.txt";

constexpr std::u16string_view kKeyword = u"软件包";
// The ads at the top of the results: their class also holds "result c-container".
constexpr std::u16string_view kAdStart = u"class=\"EC_result c-container\"";
constexpr size_t kAds = 3;

// The fastest repetition, reported next to the mean and median: on a shared host it is
// the steadiest figure, and the one the peer figures are compared by.
double Fastest(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// ---------------------------------------------------------------------------------------
// The harvest of one page.

// The twenty values of the engine profile a harvest of the page runs with; only the item
// markers, the field markers and the (empty) filter lists take part in the extraction.
std::array<ScriptValue, 20> EngineProfileValues() {
  return {ScriptValue(u"1"),
          ScriptValue(kKeyword),
          ScriptValue(u"sousuo"),
          ScriptValue(u"http://www.sousuo.cn/s?wd=[keyword]&rn=50"),
          ScriptValue(0),
          ScriptValue(u"gbk"),
          ScriptValue(u""),
          ScriptValue(u""),
          ScriptValue(u"<div class=\"nors\">"),
          ScriptValue(kItemStart),
          ScriptValue(kItemEnd),
          ScriptValue(kUrlStart),
          ScriptValue(kUrlEnd),
          ScriptValue(u""),
          ScriptValue(kTitleStart),
          ScriptValue(kTitleEnd),
          ScriptValue(u""),
          ScriptValue(kContentStart),
          ScriptValue(kContentEnd),
          ScriptValue(u"")};
}

// The addresses of the ads' title links, to make sure none of them is harvested; nothing
// (with the benchmark marked as failed) unless all three are found.
std::optional<std::vector<std::u16string>> AdUrls(benchmark::State& state,
                                                  std::u16string_view page) {
  std::vector<std::u16string> urls;
  for (size_t at = page.find(kAdStart); at != std::u16string_view::npos;
       at = page.find(kAdStart, at + 1)) {
    const size_t href = page.find(kUrlStart, at);
    const size_t end = href == std::u16string_view::npos ? href : page.find(kUrlEnd, href);
    if (end == std::u16string_view::npos) break;
    const size_t url_start = href + kUrlStart.size();
    urls.emplace_back(page.substr(url_start, end - url_start));
  }
  if (urls.size() != kAds) {
    state.SkipWithError(("expected 3 ads, found " + std::to_string(urls.size())).c_str());
    return std::nullopt;
  }
  return urls;
}

// One harvest of the page as Download runs it after the fetch: the item pattern (from
// the engine's cache after the first time) and the extraction of at most 50 items.
std::vector<HarvestedItem> Harvest(const RegexEngine& regex, const EngineProfile& profile,
                                   std::u16string_view page) {
  std::vector<HarvestedItem> items;
  const std::shared_ptr<const Regex> item_pattern = CompileItemPattern(regex, profile, "bench");
  ExtractEngineItems(page, *item_pattern, profile, kMaxEngineItems, "bench",
                     [&](const HarvestedItem& item) { items.push_back(item); });
  return items;
}

// Whether a harvest of the page gave exactly the 50 organic results; marks the benchmark
// as failed otherwise.
bool CheckHarvest(benchmark::State& state, const RegexEngine& regex, const EngineProfile& profile,
                  std::u16string_view page) {
  const std::optional<std::vector<std::u16string>> ad_urls = AdUrls(state, page);
  if (!ad_urls) return false;
  std::vector<HarvestedItem> items;
  try {
    items = Harvest(regex, profile, page);
  } catch (const ScriptError& error) {
    state.SkipWithError(error.what());
    return false;
  }
  if (items.size() != kResultItems) {
    state.SkipWithError(("expected 50 items, harvested " + std::to_string(items.size())).c_str());
    return false;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const HarvestedItem& item = items[i];
    const std::string which = "item " + std::to_string(i + 1);
    if (item.sequence_number != static_cast<int>(i + 1)) {
      state.SkipWithError((which + " is numbered " + std::to_string(item.sequence_number)).c_str());
      return false;
    }
    if (!item.url.starts_with(u"http://") || item.url.find(u'"') != std::u16string::npos) {
      state.SkipWithError((which + " has the address " + Utf16ToUtf8(item.url)).c_str());
      return false;
    }
    for (const std::u16string& ad_url : *ad_urls) {
      if (item.url == ad_url) {
        state.SkipWithError((which + " is an ad").c_str());
        return false;
      }
    }
    if (item.title.find(u'<') != std::u16string::npos ||
        item.content.find(u'<') != std::u16string::npos) {
      state.SkipWithError((which + " keeps markup in its title or summary").c_str());
      return false;
    }
  }
  return true;
}

// The extraction from the decoded page; one iteration is one page.
void BM_ExtractEngineItems(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadDataFile(state, kEnginePagePath);
  if (!bytes) return;
  std::u16string page;
  try {
    page = DecodeBytes(kGbkConverter, *bytes, "bench");
  } catch (const ScriptError& error) {
    state.SkipWithError(error.what());
    return;
  }
  const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  const std::array<ScriptValue, 20> values = EngineProfileValues();
  const EngineProfile profile(values);
  if (!CheckHarvest(state, *regex, profile, page)) return;

  for (auto _ : state) {
    std::vector<HarvestedItem> items = Harvest(*regex, profile, page);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kResultItems));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_ExtractEngineItems)->ComputeStatistics("min", Fastest);

// The same with the GBK decoding of the page's bytes, as the peer figures count it.
void BM_ExtractEngineItemsWithDecode(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadDataFile(state, kEnginePagePath);
  if (!bytes) return;
  const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  const std::array<ScriptValue, 20> values = EngineProfileValues();
  const EngineProfile profile(values);
  try {
    if (!CheckHarvest(state, *regex, profile, DecodeBytes(kGbkConverter, *bytes, "bench"))) return;
  } catch (const ScriptError& error) {
    state.SkipWithError(error.what());
    return;
  }

  for (auto _ : state) {
    const std::u16string page = DecodeBytes(kGbkConverter, *bytes, "bench");
    std::vector<HarvestedItem> items = Harvest(*regex, profile, page);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kResultItems));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_ExtractEngineItemsWithDecode)->ComputeStatistics("min", Fastest);

// The selector mode on the same page: the XPath expressions bench/peers/lxml_items.py
// selects the items and their fields by (the class token "result" leaves the ads out).
const ItemSelectors kEngineSelectors{
    u"//div[contains(concat(\" \", normalize-space(@class), \" \"), \" result \")]",
    u"string(./h3/a/@href)", u"./h3[@class='t']", u"./div[@class='c-abstract']"};

// What the selectors cut from the page's bytes: the decoding, the HTML parse, the XPath
// selection and the fields' cleaning, as a harvest in the selector mode does them.
std::vector<HarvestedItem> SelectItems(const HtmlSelector& html, const EngineProfile& profile,
                                       const std::string& bytes) {
  std::vector<HarvestedItem> items;
  ExtractSelectedItems(DecodeBytes(kGbkConverter, bytes, "bench"), html, kEngineSelectors, profile,
                       kMaxEngineItems, [&](const HarvestedItem& item) { items.push_back(item); });
  return items;
}

// The selector mode, decoding included; one iteration is one page, the same work as
// lxml_items.py's.
void BM_SelectEngineItemsWithDecode(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadDataFile(state, kEnginePagePath);
  if (!bytes) return;
  const std::shared_ptr<const HtmlSelector> html = MakeLibxml2HtmlSelector();
  const std::array<ScriptValue, 20> values = EngineProfileValues();
  const EngineProfile profile(values);
  try {
    const std::vector<HarvestedItem> items = SelectItems(*html, profile, *bytes);
    if (items.size() != kResultItems) {
      state.SkipWithError(("expected 50 items, selected " + std::to_string(items.size())).c_str());
      return;
    }
    for (const HarvestedItem& item : items) {
      if (!item.url.starts_with(u"http://") || item.title.find(u'<') != std::u16string::npos) {
        state.SkipWithError(
            ("item " + std::to_string(item.sequence_number) + " has no address or keeps markup")
                .c_str());
        return;
      }
    }
  } catch (const ScriptError& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) {
    std::vector<HarvestedItem> items = SelectItems(*html, profile, *bytes);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kResultItems));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_SelectEngineItemsWithDecode)->ComputeStatistics("min", Fastest);

// A page of the given size with item markers that match everywhere (empty start and end
// markers give an empty match at every position) and field markers that find nothing in
// an empty item, so no match is complete and every one is examined. The matches are
// examined as they are found, one at a time: the time grows with the page and the memory
// stays that of the page itself (measured: 27 MB resident for the 8 MiB page, where
// collecting every match first took 877 MB).
void BM_ExtractItemsWithEmptyMarkers(benchmark::State& state) {
  const std::u16string page(static_cast<size_t>(state.range(0)), u'x');
  const std::shared_ptr<const RegexEngine> regex = MakePcre2RegexEngine();
  std::array<ScriptValue, 20> values = EngineProfileValues();
  values[9] = ScriptValue(u"");   // ItemStart
  values[10] = ScriptValue(u"");  // ItemEnd
  values[11] = ScriptValue(u"");  // UrlStart: every field is the whole (empty) item
  values[12] = ScriptValue(u"");
  const EngineProfile profile(values);
  const std::shared_ptr<const Regex> items = CompileItemPattern(*regex, profile, "bench");
  for (auto _ : state) {
    size_t taken = 0;
    ExtractEngineItems(page, *items, profile, kMaxEngineItems, "bench",
                       [&](const HarvestedItem&) { ++taken; });
    benchmark::DoNotOptimize(taken);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ExtractItemsWithEmptyMarkers)->Arg(1 << 20)->Arg(8 << 20);

// ---------------------------------------------------------------------------------------
// The aggregation of ten engines.

constexpr int kEngines = 10;
constexpr size_t kTitleLength = 26;
constexpr size_t kContentLength = 100;

// A fresh folder under the system's temporary folder, removed with everything in it at
// the end.
class SiteFolder {
 public:
  SiteFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantiquery.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  SiteFolder(const SiteFolder&) = delete;  // owns the folder on disk
  SiteFolder& operator=(const SiteFolder&) = delete;
  ~SiteFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// UTF-16LE bytes of a text, with the byte-order mark, as the site's files are written.
std::string UnicodeFileBytes(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + 2 * text.size());
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// The lines of short-texts-zh.txt (200 characters each), or nothing (with the benchmark
// marked as failed).
std::optional<std::vector<std::u16string>> ReadShortTexts(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadDataFile(state, kShortTextsPath);
  if (!bytes) return std::nullopt;
  std::vector<std::u16string> lines;
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) lines.push_back(Utf8ToUtf16(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.size() < kEngines * kResultItems) {
    state.SkipWithError("short-texts-zh.txt has too few lines");
    return std::nullopt;
  }
  return lines;
}

// The address of an engine's item of a rank. Every fifth rank is a page that all ten
// engines found, every seventh one that two neighbouring engines found; the rest are
// found by one engine only.
std::u16string ItemUrl(int engine, int rank) {
  std::string url;
  if (rank % 5 == 0) {
    url = "http://www.kaiyuan-ruanjian.cn/wendang/" + std::to_string(rank) + ".html";
  } else if (rank % 7 == 0) {
    url = "http://bbs.linux-shequ" + std::to_string((engine - 1) / 2) + ".org/thread-" +
          std::to_string(rank) + "-1-1.html";
  } else {
    url = "http://www.zhandian" + std::to_string(engine) + "-" + std::to_string(rank) +
          ".com.cn/news/2016/1202/" + std::to_string(engine * 1000 + rank) + ".shtml?from=rs&p=1";
  }
  return Utf8ToUtf16(url);
}

// The text of each engine's result file: 50 items with titles and summaries cut from
// the corpus lines.
std::vector<std::u16string> EngineFileTexts(const std::vector<std::u16string>& lines) {
  std::vector<std::u16string> texts;
  for (int engine = 1; engine <= kEngines; ++engine) {
    const std::u16string search_engine = u"引擎" + DecimalText(engine);
    std::vector<std::u16string> fragments;
    for (int rank = 1; rank <= static_cast<int>(kResultItems); ++rank) {
      const std::u16string& line =
          lines[static_cast<size_t>((engine - 1) * static_cast<int>(kResultItems) + rank - 1)];
      const size_t title_length = kTitleLength - static_cast<size_t>(rank % 7);
      const size_t content_length = kContentLength + static_cast<size_t>(rank % 11) * 3;
      HarvestedItem item{rank, ItemUrl(engine, rank),
                         line.substr(0, title_length) + u"_" + search_engine,
                         line.substr(line.size() - content_length) + u"..."};
      fragments.push_back(EngineItemFragment(search_engine, item));
    }
    texts.push_back(EngineResultFileText(fragments));
  }
  return texts;
}

// Polymerizer over ten engine result files of 50 items each, with the source lists
// (SourceShow 1) or without them (0). The files are written again, untimed, before each
// aggregation, since the aggregation deletes them.
void AggregateTenEngines(benchmark::State& state, int source_show) {
  const std::optional<std::vector<std::u16string>> lines = ReadShortTexts(state);
  if (!lines) return;
  SiteFolder site;
  std::error_code error;
  if (site.path().empty() || !std::filesystem::create_directory(site.path() + "/Temp", error) ||
      !std::filesystem::create_directory(site.path() + "/index", error)) {
    state.SkipWithError("cannot make the site folder");
    return;
  }

  TestHost host(site.path());
  PlatformConfig config;
  config.system_folder = "/nonexistent";
  RegisterLinuxHostServices(host.registry(), config);

  // The files' paths as the aggregation maps them, and their bytes.
  const std::u16string keyword_code = KeywordEncode(kKeyword);
  Server& server = *host.page().scripting_context()->server();
  std::vector<std::string> paths;
  for (int engine = 1; engine <= kEngines; ++engine) {
    paths.push_back(server.MapPath(EngineResultPath(DecimalText(engine), keyword_code)));
  }
  std::vector<std::string> files;
  for (const std::u16string& text : EngineFileTexts(*lines)) {
    files.push_back(UnicodeFileBytes(text));
  }
  const std::vector<ScriptValue> args = {ScriptValue(kKeyword), ScriptValue(kEngines),
                                         ScriptValue(u"index"), ScriptValue(source_show)};

  int64_t file_bytes = 0;
  for (const std::string& bytes : files) file_bytes += static_cast<int64_t>(bytes.size());
  for (auto _ : state) {
    state.PauseTiming();
    bool written = true;
    for (size_t i = 0; i < files.size(); ++i) written = WriteFile(paths[i], files[i]) && written;
    host.NewPage();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("cannot write the engine result files");
      break;
    }

    try {
      const std::shared_ptr<Component> polymerizer = host.Create(u"Vantiquery.Polymerizer");
      TestHost::Call(*polymerizer, u"Polymerizer", args);
    } catch (const ScriptError& failure) {
      state.SkipWithError(failure.what());
      break;
    }
    if (host.response().text().find(u"&tn=50") == std::u16string::npos) {
      state.SkipWithError(("the aggregation wrote " + Utf16ToUtf8(host.response().text())).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEngines * static_cast<int64_t>(kResultItems));
  state.SetBytesProcessed(state.iterations() * file_bytes);
}

void BM_AggregateTenEngines(benchmark::State& state) { AggregateTenEngines(state, 1); }
BENCHMARK(BM_AggregateTenEngines)->ComputeStatistics("min", Fastest);

void BM_AggregateTenEnginesWithoutSources(benchmark::State& state) {
  AggregateTenEngines(state, 0);
}
BENCHMARK(BM_AggregateTenEnginesWithoutSources)->ComputeStatistics("min", Fastest);

}  // namespace
}  // namespace vantiquery
