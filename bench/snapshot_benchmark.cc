// The snapshot's text transforms on a real page: ContentText (the nine steps; and the
// same on the page with its "/*" openings broken, so that the block-comment step, which
// on this page removes most of the text, leaves all of it to the steps after it), and
// KeywordTag with three words.
//
// The page is article-zh.html from bench/data (README.md there says where it comes from):
// 1,004,220 bytes of real Chinese XHTML in UTF-8. It is decoded once, before timing.
// "MB/s" counts 10^6 bytes of the page's UTF-8 input per second of wall-clock time, as
// the peer figures do (bench/content_text_peers.sh runs the peers on the same page).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench/engine_page.h"
#include "src/frame/text.h"
#include "src/snapshot/content_text.h"
#include "src/snapshot/keyword_tag.h"

namespace vantiquery {
namespace {

constexpr char kArticlePath[] = VANTIQUERY_BENCH_INPUTS_DIR "/article-zh.html";

struct Article {
  size_t bytes = 0;
  std::u16string text;
};

std::optional<Article> ReadArticle(benchmark::State& state) {
  const std::optional<std::string> bytes = ReadDataFile(state, kArticlePath, "article-zh.html");
  if (!bytes) return std::nullopt;
  return Article{bytes->size(), Utf8ToUtf16(*bytes)};
}

// The page with every "/*" made "/ *": no block comment begins in it, so every step of
// ContentText works on the whole of the page's text.
std::optional<Article> ReadArticleWithoutBlockComments(benchmark::State& state) {
  std::optional<Article> article = ReadArticle(state);
  if (article) article->text = ReplaceAll(article->text, u"/*", u"/ *");
  return article;
}

void ReportRate(benchmark::State& state, size_t bytes_per_iteration) {
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(bytes_per_iteration) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

void BM_ContentText(benchmark::State& state) {
  const std::optional<Article> article = ReadArticle(state);
  if (!article) return;
  size_t units = 0;
  for (auto _ : state) {
    const std::u16string text = ContentText(article->text);
    units = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  ReportRate(state, article->bytes);
  state.counters["input units"] = static_cast<double>(article->text.size());
  state.counters["output units"] = static_cast<double>(units);
}
BENCHMARK(BM_ContentText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentTextWithoutBlockComments(benchmark::State& state) {
  const std::optional<Article> article = ReadArticleWithoutBlockComments(state);
  if (!article) return;
  size_t units = 0;
  for (auto _ : state) {
    const std::u16string text = ContentText(article->text);
    units = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  ReportRate(state, article->bytes);
  state.counters["output units"] = static_cast<double>(units);
}
BENCHMARK(BM_ContentTextWithoutBlockComments)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three words that the page's text holds hundreds of times each, one Chinese.
void BM_KeywordTag(benchmark::State& state) {
  const std::optional<Article> article = ReadArticleWithoutBlockComments(state);
  if (!article) return;
  // The page's whole text (step 2 would leave a fifth of it).
  const std::u16string text = ContentText(article->text);
  const size_t text_bytes = Utf16ToUtf8(text).size();
  size_t units = 0;
  for (auto _ : state) {
    const std::u16string marked = KeywordTag(text, u"软件包 debian APT");
    units = marked.size();
    benchmark::DoNotOptimize(marked.data());
  }
  ReportRate(state, text_bytes);
  state.counters["input units"] = static_cast<double>(text.size());
  state.counters["output units"] = static_cast<double>(units);
}
BENCHMARK(BM_KeywordTag)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantiquery
