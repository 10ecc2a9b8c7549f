// The hot path of a harvest on a realistic result page: cutting url, title and summary
// out of each of the 50 result items, stripping their markup, and fetching and decoding
// the GBK page itself from a loopback server.
//
// The page is engine-page-gbk.html from the bench data folder (README.md there describes
// it and the item markers used here). Items are cut once, before timing, with the same
// item pattern a harvest uses, and their count is checked.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/engine_page.h"
#include "src/fetch/marker_text.h"
#include "src/fetch/page_fetch.h"
#include "src/frame/host_services.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/icu_charset.h"
#include "src/platform/linux_platform.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

// The page's bytes, or nothing (with the benchmark marked as failed) when it cannot be read.
std::optional<std::string> ReadEnginePage(benchmark::State& state) {
  return ReadDataFile(state, kEnginePagePath, "engine-page-gbk.html");
}

// One result item as a harvest holds it, with its number as the sequence number text.
struct ResultItem {
  std::u16string html;
  std::u16string sequence_number;
};

// The page decoded and cut into its result items; nothing (with the benchmark marked as
// failed) unless there are exactly 50.
std::optional<std::vector<ResultItem>> CutResultItems(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadEnginePage(state);
  if (!bytes) return std::nullopt;
  std::vector<ResultItem> items;
  try {
    const std::u16string page = DecodeBytes(kGbkConverter, *bytes, "bench");
    const std::shared_ptr<const Regex> item_pattern = MakePcre2RegexEngine()->Compile(
        std::u16string(kItemStart) + u"([\\s\\S]*?)" + std::u16string(kItemEnd));
    item_pattern->ForEachMatch(page, [&](const RegexMatch& match) {
      items.push_back({std::u16string(std::u16string_view(page).substr(match.offset, match.length)),
                       Utf8ToUtf16(std::to_string(items.size() + 1))});
      return true;
    });
  } catch (const ScriptError& error) {
    state.SkipWithError(error.what());
    return std::nullopt;
  }
  if (items.size() != kResultItems) {
    state.SkipWithError(("expected 50 result items, cut " + std::to_string(items.size())).c_str());
    return std::nullopt;
  }
  return items;
}

// The three fields of one item, as GetText cuts them (before markup is stripped).
struct ItemFields {
  std::optional<std::u16string> url;
  std::optional<std::u16string> title;
  std::optional<std::u16string> content;
};

ItemFields CutFields(const ResultItem& item) {
  return {GetText(item.html, kUrlStart, kUrlEnd, u"", item.sequence_number),
          GetText(item.html, kTitleStart, kTitleEnd, u"", item.sequence_number),
          GetText(item.html, kContentStart, kContentEnd, u"", item.sequence_number)};
}

bool Complete(const ItemFields& fields) {
  return fields.url && fields.url->starts_with(u"http://") &&
         fields.url->find(u'"') == std::u16string::npos && fields.title && !fields.title->empty() &&
         fields.content && !fields.content->empty();
}

// GetText of url, title and summary over all 50 items; one iteration is one page.
void BM_GetTextOnEngineItems(benchmark::State& state) {
  const std::optional<std::vector<ResultItem>> items = CutResultItems(state);
  if (!items) return;
  for (const ResultItem& item : *items) {
    if (!Complete(CutFields(item))) {
      state.SkipWithError("an item lacks its url, title or summary");
      return;
    }
  }
  for (auto _ : state) {
    for (const ResultItem& item : *items) {
      ItemFields fields = CutFields(item);
      benchmark::DoNotOptimize(fields);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kResultItems));
}
BENCHMARK(BM_GetTextOnEngineItems);

// FiltrationHtmlCode of the 50 titles and the 50 summaries; one iteration is one page.
void BM_FiltrationHtmlCodeOnEngineItems(benchmark::State& state) {
  const std::optional<std::vector<ResultItem>> items = CutResultItems(state);
  if (!items) return;
  std::vector<std::u16string> cuts;
  for (const ResultItem& item : *items) {
    ItemFields fields = CutFields(item);
    if (!Complete(fields)) {
      state.SkipWithError("an item lacks its url, title or summary");
      return;
    }
    cuts.push_back(std::move(*fields.title));
    cuts.push_back(std::move(*fields.content));
  }
  for (auto _ : state) {
    for (const std::u16string& cut : cuts) benchmark::DoNotOptimize(FiltrationHtmlCode(cut));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kResultItems));
}
BENCHMARK(BM_FiltrationHtmlCodeOnEngineItems);

// Hostile texts: the work must stay linear in their size. The argument is the size; the
// time per unit should not grow with it.

// A title of nothing but "<": every "<" would search to the end for a ">" it cannot find.
void BM_FiltrationHtmlCodeOfUnclosedBrackets(benchmark::State& state) {
  const std::u16string text(static_cast<size_t>(state.range(0)), u'<');
  for (auto _ : state) benchmark::DoNotOptimize(FiltrationHtmlCode(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FiltrationHtmlCodeOfUnclosedBrackets)->Arg(100'000)->Arg(400'000);

// A filter list of 20,000 entries that do not occur, on a summary of the given length.
void BM_DefinedFiltrationWithManyEntries(benchmark::State& state) {
  std::u16string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += u"Summary 软件包 text, ";
  std::u16string list;
  for (int entry = 0; entry < 20'000; ++entry) {
    if (entry > 0) list += u',';
    list += u"word" + DecimalText(entry);
  }
  for (auto _ : state) benchmark::DoNotOptimize(DefinedFiltration(text, list));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DefinedFiltrationWithManyEntries)->Arg(10'000)->Arg(100'000);

// A whole page fetch: the HTTP exchange with a server in this process (a new connection
// each time, as every fetch makes its own client) and the GBK decoding. Wall-clock time,
// since most of the work happens on the server's thread and in the kernel.
void BM_FetchEnginePageFromLoopback(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadEnginePage(state);
  if (!bytes) return;
  FixtureHttpServer http_server;
  http_server.Route("/engine", {200, {{"Content-Type", "text/html; charset=gbk"}}, *bytes});
  TestHost host;
  PlatformConfig config;
  config.system_folder = "/nonexistent";
  RegisterLinuxHostServices(host.registry(), config);
  Server& server = *host.page().scripting_context()->server();
  const ScriptValue url(Utf8ToUtf16(http_server.Url("/engine")));
  const ScriptValue charset(u"gbk");

  // Once before timing: the fetched text must be the page as decoded directly.
  const std::optional<std::u16string> first = FetchPage(server, url, charset, std::nullopt);
  if (!first || *first != DecodeBytes(kGbkConverter, *bytes, "bench")) {
    state.SkipWithError("the fetched page differs from the decoded file");
    return;
  }
  for (auto _ : state) {
    std::optional<std::u16string> page = FetchPage(server, url, charset, std::nullopt);
    if (!page || page->empty()) {
      state.SkipWithError("the fetch failed");
      break;
    }
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_FetchEnginePageFromLoopback)->UseRealTime();

// The GBK decoding alone, to set against the fetch.
void BM_DecodeEnginePageGbk(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadEnginePage(state);
  if (!bytes) return;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeBytes(kGbkConverter, *bytes, "bench"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes->size()));
}
BENCHMARK(BM_DecodeEnginePageGbk);

}  // namespace
}  // namespace vantiquery
