// KeywordEncode, EnKeyword and the code page 936 table, on keywords of the lengths a
// search box sees and on a long one.

#include <benchmark/benchmark.h>

#include <string>

#include "src/frame/code_page_936.h"
#include "src/frame/keyword_forms.h"

namespace vantiquery {
namespace {

std::u16string MixedKeyword(size_t length) {
  static constexpr char16_t kPieces[] = u"软件包debian中文搜索引擎 Linux内核";
  std::u16string keyword;
  for (size_t i = 0; i < length; ++i) keyword.push_back(kPieces[i % (std::size(kPieces) - 1)]);
  return keyword;
}

void BM_KeywordEncode(benchmark::State& state) {
  const std::u16string keyword = MixedKeyword(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(KeywordEncode(keyword));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeywordEncode)->Arg(2)->Arg(8)->Arg(32)->Arg(4096);

void BM_EnKeyword(benchmark::State& state) {
  const std::u16string keyword = MixedKeyword(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(EnKeyword(keyword));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnKeyword)->Arg(8)->Arg(32);

// The table itself: one lookup per UTF-16 unit over the whole range.
void BM_AnsiCodeAllUnits(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (int unit = 0; unit < 65536; ++unit) sum += AnsiCode(static_cast<char16_t>(unit));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_AnsiCodeAllUnits);

void BM_EncodeCodePage936(benchmark::State& state) {
  const std::u16string text = MixedKeyword(100000);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeCodePage936(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_EncodeCodePage936);

}  // namespace
}  // namespace vantiquery
