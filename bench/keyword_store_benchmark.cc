// The keyword store on SQLite (WAL) with 100 000 rows: lookups by KeywordCode and the
// hit counter update, as the search front runs them for each request.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/sqlite_store.h"
#include "src/search/keyword_store.h"

namespace vantiquery {
namespace {

constexpr int kRows = 100000;

// A store filled once per process in a temporary folder.
class FilledStore {
 public:
  FilledStore() {
    folder_ =
        std::filesystem::temp_directory_path() / ("vantiquery-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    connector_ = MakeSqliteConnector(
        SqliteSettings{folder_.string(), KeywordTableSchema(SqlDialect::kSqlite)});
    connection_ = connector_->Open(u"Database=Bench", 25);
    connection_->Execute(u"BEGIN", {});
    const DateTime now{SerialFromCivil({2026, 12, 16, 12, 0, 0})};
    for (int i = 0; i < kRows; ++i) {
      const std::u16string keyword = Keyword(i);
      AddKeyword(*connection_, keyword, KeywordEncode(keyword), now);
    }
    connection_->Execute(u"COMMIT", {});
  }
  ~FilledStore() {
    connection_->Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Distinct keywords of two to four Chinese characters, as users type them; their codes
  // rarely collide, as real keywords' codes rarely do.
  static std::u16string Keyword(int i) {
    uint32_t state = static_cast<uint32_t>(i) * 2654435761u + 12345u;
    std::u16string keyword;
    const int length = 2 + i % 3;
    for (int c = 0; c < length; ++c) {
      state = state * 1103515245u + 12345u;
      keyword.push_back(static_cast<char16_t>(0x4E00 + (state >> 8) % 20902));
    }
    return keyword;
  }

  SqlConnection& connection() { return *connection_; }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<SqlConnector> connector_;
  std::unique_ptr<SqlConnection> connection_;
};

FilledStore& Store() {
  static FilledStore store;
  return store;
}

void BM_LookupKeyword(benchmark::State& state) {
  SqlConnection& connection = Store().connection();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kRows - 1);
  int64_t found = 0;
  for (auto _ : state) {
    const std::u16string code = KeywordEncode(FilledStore::Keyword(pick(random)));
    found += LookupKeyword(connection, code).has_value();
  }
  if (found != state.iterations()) state.SkipWithError("a stored keyword was not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupKeyword);

void BM_CountKeywordHit(benchmark::State& state) {
  SqlConnection& connection = Store().connection();
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(1, kRows);
  for (auto _ : state) CountKeywordHit(connection, pick(random));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountKeywordHit);

// A cached search as the front runs it: open, lookup, count the hit, close. Run by 1, 2
// and 8 threads at once (as the host's request threads run it), with the keyword
// table's writes grouped (grouped:1, the site's setting) or each committed alone
// (grouped:0), over random keywords (one:0) or all on one keyword (one:1, a popular
// search: every hit updates the same row).
void BM_CachedSearchRoundTrip(benchmark::State& state) {
  Store();
  static const std::string folder =
      (std::filesystem::temp_directory_path() / ("vantiquery-bench-" + std::to_string(::getpid())))
          .string();
  static const std::shared_ptr<SqlConnector> alone =
      MakeSqliteConnector(SqliteSettings{folder, {}, {}});
  static const std::shared_ptr<SqlConnector> grouped =
      MakeSqliteConnector(SqliteSettings{folder, {}, KeywordWriteStatements(SqlDialect::kSqlite)});
  SqlConnector& connector = state.range(0) != 0 ? *grouped : *alone;
  const bool one_keyword = state.range(1) != 0;
  std::mt19937 random(13 + static_cast<unsigned>(state.thread_index()));
  std::uniform_int_distribution<int> pick(0, kRows - 1);
  for (auto _ : state) {
    std::unique_ptr<SqlConnection> connection = connector.Open(u"Database=Bench", 25);
    const std::optional<KeywordRow> row = LookupKeyword(
        *connection, KeywordEncode(FilledStore::Keyword(one_keyword ? 7 : pick(random))));
    if (row) CountKeywordHit(*connection, row->id.ToInt32());
    connection->Close();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedSearchRoundTrip)
    ->ArgNames({"grouped", "one"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Threads(1)
    ->Threads(2)
    ->Threads(8)
    ->UseRealTime();

}  // namespace
}  // namespace vantiquery
