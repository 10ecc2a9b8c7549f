#include "src/search/search_decision.h"

#include <memory>
#include <string>

#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"

namespace vantiquery {

bool IsStale(const ScriptValue& updated, DateTime now, const ScriptValue& update_days) {
  return Compare(SubtractDays(ScriptValue(now), update_days), updated) > 0;
}

bool IsFresh(DateTime updated, DateTime now, double update_days) {
  return !IsStale(ScriptValue(updated), now, ScriptValue(update_days));
}

DateTime FreshUntil(DateTime updated, double update_days) {
  return DaysBefore(updated, -update_days);
}

std::optional<DateTime> SearchDecision::UpdateTime() const {
  if (!row || row->update_time.is_null() || row->update_time.is_empty()) return std::nullopt;
  try {
    return row->update_time.ToDate();
  } catch (const ScriptError&) {
    return std::nullopt;  // a time the store gave as something else: no time
  }
}

SearchDecision DecideSearch(SqlConnection& store, std::u16string_view keyword,
                            const ScriptValue& anew, const ScriptValue& update_days, DateTime now) {
  SearchDecision decision;
  decision.code = KeywordEncode(keyword);
  decision.row = LookupKeyword(store, decision.code);
  if (!decision.row) {
    decision.kind = SearchDecision::Kind::kHarvest;
  } else if (Compare(anew, ScriptValue(0)) != 0) {
    decision.kind = SearchDecision::Kind::kHarvest;
  } else {
    decision.kind = IsStale(decision.row->update_time, now, update_days)
                        ? SearchDecision::Kind::kHarvest
                        : SearchDecision::Kind::kResults;
  }
  return decision;
}

void RecordSearch(SqlConnection& store, const SearchDecision& decision, std::u16string_view keyword,
                  DateTime now) {
  if (decision.kind != SearchDecision::Kind::kHarvest) {
    CountKeywordHit(store, decision.row->id.ToInt32());
  } else if (decision.row) {
    UpdateKeyword(store, decision.row->id.ToInt32(), now);
  } else if (!decision.code.empty() && decision.code.size() < kKeywordCodeMaxLength) {
    // A code cut at its longest is not stored: every longer keyword would share it.
    AddKeyword(store, keyword, decision.code, now);
  }
}

std::optional<size_t> CachedItemCount(Server& server, std::u16string_view index_folder,
                                      std::u16string_view code) {
  const std::string path = server.MapPath(KeywordIndexPath(index_folder, code));
  std::shared_ptr<FileSystem> files = CreateFileSystem(server);
  if (!files->FileExists(path)) return std::nullopt;
  if (files->FileSize(path) < kSmallestReadableFile) {
    files->DeleteFile(path);
    return std::nullopt;
  }
  return CountListItems(server, path);
}

std::u16string_view StoreFailureMessage() {
  return u"数据库连接出错，请检查Setup.asp文件中的数据库参数设置。";
}

}  // namespace vantiquery
