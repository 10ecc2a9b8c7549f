// What the benchmarks over the engine result page share: where the page is, the ICU
// converter that decodes it, how many organic results it holds, the markers that cut its
// result items and their fields, and the reading of a file from the bench data folder.
//
// The page is engine-page-gbk.html from the bench data folder (README.md there describes
// it and these markers). VANTIQUERY_BENCH_DATA_DIR is set for every benchmark target.

#ifndef VANTIQUERY_BENCH_ENGINE_PAGE_H_
#define VANTIQUERY_BENCH_ENGINE_PAGE_H_

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace vantiquery {

inline constexpr char kEnginePagePath[] = VANTIQUERY_BENCH_DATA_DIR "/engine-page-gbk.html";
inline constexpr char kGbkConverter[] = "windows-936-2000";
inline constexpr size_t kResultItems = 50;

// The markers of a result item, as an engine profile holds them: patterns, which a harvest
// joins around a lazy span.
inline constexpr std::u16string_view kItemStart = u"<div class=\"result c-container\"";
inline constexpr std::u16string_view kItemEnd = u"</div>\\s*</div>";
// GetText looks for the end marker from the first unit of the start marker, so an end
// marker of a bare quote would stop inside href=" itself; the quote and the attribute
// that follows it end the link instead.
inline constexpr std::u16string_view kUrlStart = u"href=\"";
inline constexpr std::u16string_view kUrlEnd = u"\" target=\"_blank\"";
inline constexpr std::u16string_view kTitleStart = u"<h3 class=\"t\">";
inline constexpr std::u16string_view kTitleEnd = u"</h3>";
inline constexpr std::u16string_view kContentStart = u"<div class=\"c-abstract\">";
inline constexpr std::u16string_view kContentEnd = u"</div>";

// The whole of a file's bytes, or nothing (with the benchmark marked as failed, the file
// called `name` in the message) when it cannot be read or is empty.
inline std::optional<std::string> ReadDataFile(benchmark::State& state, const char* path,
                                               std::string_view name) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    state.SkipWithError(("cannot read " + std::string(name)).c_str());
    return std::nullopt;
  }
  if (bytes.empty()) {
    state.SkipWithError((std::string(name) + " is missing or empty").c_str());
    return std::nullopt;
  }
  return bytes;
}

// The same, with the file called by its path.
inline std::optional<std::string> ReadDataFile(benchmark::State& state, const char* path) {
  return ReadDataFile(state, path, path);
}

}  // namespace vantiquery

#endif  // VANTIQUERY_BENCH_ENGINE_PAGE_H_
