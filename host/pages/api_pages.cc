#include "host/pages/api_pages.h"

#include <filesystem>

#include "host/json.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/platform/pugixml_document.h"

namespace vantiquery {
namespace {

std::string JsonError(std::string_view message) {
  return "{\"error\": " + JsonString(message) + "}\n";
}

// The keyword of an API request, or the answer that refuses it.
std::optional<std::u16string> ApiKeyword(const PageRequest& request, HttpResponse* refusal) {
  const std::optional<std::u16string> q = request.query.Get(u"q");
  if (!q || q->empty()) {
    *refusal = JsonResponse(400, JsonError("the parameter q (the keyword) is missing"));
    return std::nullopt;
  }
  if (q->size() > kMaxKeywordLength) {
    *refusal = JsonResponse(400, JsonError("the keyword is longer than " +
                                           std::to_string(kMaxKeywordLength) + " characters"));
    return std::nullopt;
  }
  return q;
}

// The words of a keyword's related-keyword file (the text of each item's keyword).
std::vector<std::u16string> RelatedWords(const Site& site, const std::u16string& keyword) {
  const std::string path =
      SitePath(site.config(), "keyword/" + Utf16ToUtf8(KeywordEncode(keyword)) + ".xml");
  std::vector<std::u16string> words;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return words;
  std::shared_ptr<XmlDocument> document = MakePugixmlDocument();
  try {
    for (const XmlNode& item : LoadList(*document, path).Children()) {
      const std::vector<XmlNode> fields = item.Children();
      if (!fields.empty()) words.push_back(fields[0].Text());
    }
  } catch (const ScriptError&) {
    words.clear();
  }
  return words;
}

}  // namespace

std::string SearchRunJson(const SearchRun& run) {
  std::string json = "{\"keyword\": " + JsonString(run.keyword) +
                     ", \"fromCache\": " + (run.from_cache ? "true" : "false") +
                     ", \"count\": " + std::to_string(run.items.size()) + ", \"items\": [";
  for (size_t i = 0; i < run.items.size(); ++i) {
    const IndexItem& item = run.items[i];
    if (i > 0) json += ", ";
    json += "{\"url\": " + JsonString(item.url) + ", \"title\": " + JsonString(item.title) +
            ", \"summary\": " + JsonString(item.content) +
            ", \"sources\": " + JsonString(item.source) + "}";
  }
  json += "], \"engines\": [";
  for (size_t i = 0; i < run.harvests.size(); ++i) {
    const EngineRun& harvest = run.harvests[i];
    if (i > 0) json += ", ";
    json += "{\"id\": " + std::to_string(harvest.engine) +
            ", \"name\": " + JsonString(harvest.name) +
            ", \"outcome\": " + JsonString(std::string(OutcomeName(harvest.record.outcome))) +
            ", \"items\": " + std::to_string(harvest.record.items) +
            ", \"ms\": " + std::to_string(harvest.record.duration.count()) +
            ", \"detail\": " + JsonString(harvest.record.detail) + "}";
  }
  json += "]";
  if (!run.error.empty()) json += ", \"error\": " + JsonString(run.error);
  json += "}\n";
  return json;
}

std::string EngineFiguresJson(const Site& site, const std::vector<EngineFigures>& figures,
                              std::chrono::system_clock::time_point now) {
  std::string json = "{\"engines\": [";
  for (size_t i = 0; i < figures.size(); ++i) {
    const EngineFigures& engine = figures[i];
    if (i > 0) json += ", ";
    json += "{\"id\": " + std::to_string(i + 1) + ", \"name\": " + JsonString(engine.name) +
            ", \"enabled\": " + (site.config().engines[i].enabled ? "true" : "false") +
            ", \"requests\": " + std::to_string(engine.requests) +
            ", \"withItems\": " + std::to_string(engine.with_items) +
            ", \"items\": " + std::to_string(engine.items) + ", \"outcomes\": {";
    bool first = true;
    for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
      if (engine.outcomes[kind] == 0) continue;
      if (!first) json += ", ";
      first = false;
      json += JsonString(std::string(OutcomeName(static_cast<HarvestOutcome>(kind)))) + ": " +
              std::to_string(engine.outcomes[kind]);
    }
    json += "}, \"p50Ms\": " + std::to_string(engine.p50_ms) +
            ", \"p95Ms\": " + std::to_string(engine.p95_ms) +
            ", \"consecutiveFailures\": " + std::to_string(engine.consecutive_failures);
    if (engine.suspended_until) {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(*engine.suspended_until - now).count();
      json += ", \"suspended\": {\"seconds\": " + std::to_string(seconds) +
              ", \"reason\": " + JsonString(engine.suspension_reason) + "}";
    }
    json += ", \"last\": " + JsonString(engine.last_detail) + "}";
  }
  json += "]}\n";
  return json;
}

HttpResponse ApiSearch(Site& site, const PageRequest& request) {
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = ApiKeyword(request, &refusal);
  if (!keyword) return refusal;
  const bool anew = request.query.Get(u"anew").value_or(u"0") == u"1";
  const SearchRun run = RunSearch(site, *keyword, anew);
  return JsonResponse(run.error.empty() ? 200 : 503, SearchRunJson(run));
}

HttpResponse ApiRelated(Site& site, const PageRequest& request) {
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = ApiKeyword(request, &refusal);
  if (!keyword) return refusal;
  const RelatedSourceConfig& source = site.config().related;
  const std::u16string lowered = AsciiLower(FiltrationKeyword(*keyword));
  std::vector<std::u16string> words;
  if (!source.url.empty() && !lowered.empty()) {
    // KeywordList harvests when the keyword has no file yet and removes a file with too
    // few words; what stays is read back.
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    std::shared_ptr<Component> related = Site::CreateComponent(*page, u"Vantiquery.Keyword");
    Site::Call(
        *related, u"KeywordList",
        {ScriptValue(lowered), ScriptValue(Utf8ToUtf16(source.url)),
         ScriptValue(Utf8ToUtf16(source.charset)), ScriptValue(Utf8ToUtf16(source.keyword_start)),
         ScriptValue(Utf8ToUtf16(source.keyword_end))});
    related->OnEndPage();
    words = RelatedWords(site, lowered);
  }
  std::string json = "{\"keyword\": " + JsonString(lowered) + ", \"related\": [";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) json += ", ";
    json += JsonString(words[i]);
  }
  json += "]}\n";
  return JsonResponse(200, std::move(json));
}

HttpResponse ApiStats(Site& site) {
  const auto now = std::chrono::system_clock::now();
  return JsonResponse(200, EngineFiguresJson(site, site.health().Figures(now), now));
}

}  // namespace vantiquery
