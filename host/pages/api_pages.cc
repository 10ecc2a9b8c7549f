/*
 * Turns the site's searches, related words, suggestions and engine figures into JSON answers. The
 * search, related and keyword handlers first pass through ApiKeyword, which yields the keyword or
 * fills in a 400 answer that the handler returns at once. Bodies are built as boost::json values,
 * with UTF-16 text converted by JsonText, and leave through JsonDocument. SearchRunJson and
 * EngineFiguresJson build their text apart from the HTTP answer, so they also serve callers that
 * have no request. Nothing here keeps state between calls: what the requests share lives in Site
 * and HarvestCoordinator.
 */
#include "host/pages/api_pages.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "host/encoding/json.h"
#include "host/library/library_calls.h"
#include "host/pages/http_answers.h"
#include "host/server/client_address.h"
#include "host/store/harvest_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The most suggestions /api/suggest gives.
constexpr size_t kSuggestions = 10;
// The most results /api/search gives on one page.
constexpr size_t kMostPerPage = 100;
// The highest rank an item's source text is read with (an engine gives at most 50).
constexpr size_t kHighestRank = 100000;

// `text` as a whole number up to `highest`; nothing when it is not one.
std::optional<size_t> WholeNumber(std::u16string_view text, size_t highest) {
  const std::optional<uint64_t> number = ParseDecimal(text, highest);
  if (!number) return std::nullopt;
  return static_cast<size_t>(*number);
}

// The keyword of an API request, or the answer that refuses it.
std::optional<std::u16string> ApiKeyword(const PageRequest& request, HttpResponse* refusal) {
  // The keyword comes back as typed, neither cleaned nor lowered; a handler that needs another
  // form makes it itself. `refusal` is written just when nothing is returned, so callers must test
  // the result before they use either.
  const std::optional<std::u16string> q = request.query.Get(u"q");
  if (!q || q->empty()) {
    *refusal = JsonError(400, "the parameter q (the keyword) is missing");
    return std::nullopt;
  }
  // The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
  if (q->size() > kMaxKeywordLength) {
    *refusal = JsonError(
        400, "the keyword is longer than " + std::to_string(kMaxKeywordLength) + " characters");
    return std::nullopt;
  }
  return q;
}

std::string JsonDocument(const boost::json::value& value) { return WriteJson(value) + "\n"; }

}  // namespace

HttpResponse JsonError(int status, std::string_view message) {
  return JsonResponse(status, JsonDocument(boost::json::object{{"error", message}}));
}

// Splits at the full-width comma, then takes the number after a part's last space as the rank.
// "国标搜索 1，万维搜索 3" has its comma at index 6, so the first part is [0, 6) and gives {国标搜索, 1}; the
// second starts at 7 and gives {万维搜索, 3}. Empty text gives an empty list.
std::vector<ItemSource> ParseSources(std::u16string_view text) {
  std::vector<ItemSource> sources;
  size_t start = 0;
  while (start < text.size()) {
    // After the last comma find gives npos; min turns that into the end of the text, so `start`
    // becomes size + 1 and the loop ends.
    const size_t comma = std::min(text.find(u'，', start), text.size());
    const std::u16string_view part = text.substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) continue;
    // The whole part with rank 0 stands unless a number follows its last space. "Foo Bar" thus
    // stays one name, while "Foo Bar 3" becomes "Foo Bar" with rank 3.
    ItemSource source{std::u16string(part), 0};
    const size_t space = part.rfind(u' ');
    if (space != std::u16string_view::npos) {
      if (const std::optional<size_t> rank = WholeNumber(part.substr(space + 1), kHighestRank)) {
        source = ItemSource{std::u16string(part.substr(0, space)), static_cast<int>(*rank)};
      }
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

// Pages are cut here, from the full list of merged items: `count` and `pages` speak of the whole
// run, `items` of the one page asked for.
std::string SearchRunJson(const SearchRun& run, const ResultPage& page) {
  // The floor of 1 keeps the division below from dividing by zero when everything is asked for on
  // one page and there are no items.
  const size_t per_page =
      page.per_page == 0 ? std::max<size_t>(run.items.size(), 1) : page.per_page;
  // Rounds up: 25 items at 10 to a page give (25 + 9) / 10 = 3 pages. An empty result still counts
  // as one page.
  const size_t pages = std::max<size_t>(1, (run.items.size() + per_page - 1) / per_page);
  // `page` must be at least 1, since the subtraction is unsigned; ApiSearch refuses 0. A page past
  // the end gives an empty list, not an error: page 4 of 25 items at 10 has first = min(25, 30) =
  // 25 and last = 25.
  const size_t first = std::min(run.items.size(), (page.page - 1) * per_page);
  const size_t last = std::min(run.items.size(), first + per_page);
  boost::json::array items;
  for (size_t i = first; i < last; ++i) {
    const IndexItem& item = run.items[i];
    boost::json::array sources;
    for (const ItemSource& source : ParseSources(item.source)) {
      sources.push_back(
          boost::json::object{{"engine", JsonText(source.engine)}, {"rank", source.rank}});
    }
    items.push_back(boost::json::object{{"url", JsonText(item.url)},
                                        {"title", JsonText(item.title)},
                                        {"summary", JsonText(item.content)},
                                        {"sources", std::move(sources)},
                                        {"sourceText", JsonText(item.source)},
                                        // Anything but http or https an engine put there
                                        // (javascript:, data: ...) is marked, so that no
                                        // client has to guess.
                                        {"web", IsWebAddress(item.url)}});
  }
  // Entries come in two shapes. A harvested engine has id, outcome, time and detail; one read back
  // from a cached result has just its name, the outcome "cached" and its number of items.
  boost::json::array engines;
  for (const EngineRun& harvest : run.harvests) {
    engines.push_back(boost::json::object{{"id", harvest.engine},
                                          {"name", harvest.name},
                                          {"outcome", OutcomeName(harvest.record.outcome)},
                                          {"items", harvest.record.items},
                                          {"ms", harvest.record.duration.count()},
                                          {"detail", harvest.record.detail}});
  }
  if (run.from_cache) {
    // No engine was asked: what each one brought to the cached result.
    std::vector<std::pair<std::u16string, int>> brought;
    for (const IndexItem& item : run.items) {
      for (const ItemSource& source : ParseSources(item.source)) {
        // A linear search over a vector keeps the engines in the order in which the items first
        // name them, which a map would lose.
        auto found = std::find_if(brought.begin(), brought.end(),
                                  [&](const auto& entry) { return entry.first == source.engine; });
        // Inserting may move the vector's storage, so `found` is taken again from insert's return
        // value before it is counted up.
        if (found == brought.end()) found = brought.insert(brought.end(), {source.engine, 0});
        // An item counts once for each engine that its source text names, so the counts can add up
        // to more than the items. Sources "A 1，B 3" and "A 2" give A 2 and B 1.
        ++found->second;
      }
    }
    for (const auto& [name, count] : brought) {
      engines.push_back(
          boost::json::object{{"name", JsonText(name)}, {"outcome", "cached"}, {"items", count}});
    }
  }
  // With per_page 0, `perPage` reports the real number of items, which may be 0, and not the floor
  // of 1 used for the division.
  boost::json::object json{{"keyword", JsonText(run.keyword)},
                           {"fromCache", run.from_cache},
                           {"count", run.items.size()},
                           {"page", page.page},
                           {"perPage", page.per_page == 0 ? run.items.size() : page.per_page},
                           {"pages", pages},
                           {"items", std::move(items)},
                           {"engines", std::move(engines)}};
  if (!run.error.empty()) json["error"] = run.error;
  return JsonDocument(json);
}

// `figures` must be in the order of the configured engines and no longer than that list, as entry
// i is paired with config().engines[i]. The ids given out count from 1. `now` should be the moment
// the figures were taken for, since the remaining times are measured from it.
std::string EngineFiguresJson(const Site& site, const std::vector<EngineFigures>& figures,
                              std::chrono::system_clock::time_point now) {
  boost::json::array engines;
  for (size_t i = 0; i < figures.size(); ++i) {
    const EngineFigures& engine = figures[i];
    boost::json::object outcomes;
    for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
      // Outcomes that never happened are left out, so a client must read a missing one as 0.
      if (engine.outcomes[kind] == 0) continue;
      outcomes[OutcomeName(static_cast<HarvestOutcome>(kind))] = engine.outcomes[kind];
    }
    boost::json::object json{{"id", i + 1},
                             {"name", engine.name},
                             {"enabled", site.config().engines[i].enabled},
                             {"requests", engine.requests},
                             {"withItems", engine.with_items},
                             {"items", engine.items},
                             {"outcomes", std::move(outcomes)},
                             {"p50Ms", engine.p50_ms},
                             {"p95Ms", engine.p95_ms},
                             {"consecutiveFailures", engine.consecutive_failures}};
    boost::json::array routes;
    for (const RouteFigures& route : engine.routes) {
      boost::json::object json_route{{"route", route.name},
                                     {"state", route.resting_until ? "resting" : "ok"}};
      if (route.resting_until) {
        json_route["reason"] = route.reason;
        // duration_cast drops the fraction: 1.9 seconds left shows as 1, and a route in its last
        // second shows as resting with 0.
        json_route["seconds"] =
            std::chrono::duration_cast<std::chrono::seconds>(*route.resting_until - now).count();
      }
      routes.push_back(std::move(json_route));
    }
    // The key `suspended` is present just while the engine has a suspension time; its absence is
    // the sign that there is none.
    if (engine.suspended_until) {
      json["suspended"] = boost::json::object{
          {"seconds",
           std::chrono::duration_cast<std::chrono::seconds>(*engine.suspended_until - now).count()},
          {"reason", engine.suspension_reason}};
    }
    json["last"] = engine.last_detail;
    json["noItemsInARow"] = engine.no_items_in_a_row;
    json["layoutChanged"] = engine.layout_changed;
    json["routes"] = std::move(routes);
    engines.push_back(std::move(json));
  }
  // Site faults are read from the site's health at this point; they are not part of `figures`.
  const SiteFaultFigures faults = site.health().SiteFaults();
  boost::json::object site_faults{{"count", faults.count}};
  if (faults.last_time) {
    site_faults["last"] = faults.last_reason;
    site_faults["secondsAgo"] =
        std::chrono::duration_cast<std::chrono::seconds>(now - *faults.last_time).count();
  }
  return JsonDocument(
      boost::json::object{{"engines", std::move(engines)}, {"siteFaults", std::move(site_faults)}});
}

// Checks all parameters before RunSearch, so that a request with a bad page number starts no
// harvest.
HttpResponse ApiSearch(Site& site, HarvestCoordinator& harvests, const PageRequest& request) {
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = ApiKeyword(request, &refusal);
  if (!keyword) return refusal;
  // Just the exact text "1" asks for a new harvest; "01" or "true" counts as no. SearchPage
  // differs: it parses a number and refuses what is not one.
  const bool anew = request.query.Get(u"anew").value_or(u"0") == u"1";
  ResultPage result_page{1, static_cast<size_t>(site.config().site.results_per_page)};
  // Both parameters go through the same check and are written through pointers into `result_page`.
  // A missing one keeps the value set above.
  for (const auto& [name, field, highest] :
       {std::tuple<const char16_t*, size_t*, size_t>{u"page", &result_page.page, 1000000},
        std::tuple<const char16_t*, size_t*, size_t>{u"per_page", &result_page.per_page,
                                                     kMostPerPage}}) {
    const std::optional<std::u16string> value = request.query.Get(name);
    if (!value) continue;
    const std::optional<size_t> number = WholeNumber(*value, highest);
    // Zero is refused for both: as a page it would break the unsigned subtraction in
    // SearchRunJson, and as a page size it would mean all items on one page.
    if (!number || *number == 0) {
      return JsonError(400, "the parameter " + Utf16ToUtf8(name) +
                                " must be a whole number from 1 to " + std::to_string(highest));
    }
    *field = *number;
  }
  // RunSearch is not told the page, so a request for page 2 goes through the whole search step
  // again, and anew=1 is passed on for each page asked for.
  const SearchRun run =
      RunSearch(site, harvests, *keyword, anew,
                ClientAddress(request.http, site.config().harvest.trusted_proxies));
  // A run that failed is answered in the same shape, with the run's own status and its `error`
  // field.
  HttpResponse answer = JsonResponse(run.status, SearchRunJson(run, result_page));
  if (run.retry_after.count() > 0) {
    answer.headers.emplace_back("Retry-After", std::to_string(run.retry_after.count()));
  }
  return answer;
}

HttpResponse ApiRelated(Site& site, const PageRequest& request) {
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = ApiKeyword(request, &refusal);
  if (!keyword) return refusal;
  // The cleaned, lowered keyword is the one looked up and the one echoed in the answer.
  // ApiSuggestPage reads the related words under the same form, so the two must change together.
  const std::u16string lowered = AsciiLower(FiltrationKeyword(*keyword));
  boost::json::array related;
  // With no related-words address configured, or a keyword that cleaning leaves empty, the answer
  // is still 200, with an empty list.
  if (!site.config().related.url.empty() && !lowered.empty()) {
    // KeywordList harvests when the keyword has no file yet and removes a file with too
    // few words; what stays is read back.
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    std::vector<std::u16string> words;
    CallKeywordList(site, *page, lowered, &words);
    for (const std::u16string& word : words) related.push_back(JsonText(word));
  }
  return JsonResponse(200, JsonDocument(boost::json::object{{"keyword", JsonText(lowered)},
                                                            {"related", std::move(related)}}));
}

HttpResponse ApiKeywordPage(Site& site, HarvestCoordinator& harvests, const PageRequest& request) {
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = ApiKeyword(request, &refusal);
  if (!keyword) return refusal;
  // The keyword's words by the word lists; without them (or on their failure), the parts
  // between spaces.
  std::u16string segmented;
  try {
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    segmented = CallWordSegmentation(*page, *keyword);
  } catch (const ScriptError&) {
    segmented = *keyword;
  }
  boost::json::array words;
  std::set<std::u16string> seen;
  size_t start = 0;
  // The bound includes the end itself: substr there gives an empty word, which is dropped, and
  // `start` moves past the end. "a b a" gives a and b; `seen` drops the repeat and the order of
  // first appearance stays.
  while (start <= segmented.size()) {
    const size_t space = std::min(segmented.find(u' ', start), segmented.size());
    const std::u16string word = segmented.substr(start, space - start);
    if (!word.empty() && seen.insert(word).second) words.push_back(JsonText(word));
    start = space + 1;
  }
  boost::json::value harvest;  // null: none of this keyword's ended here lately
  // The lookup is by the keyword's code, so the keyword itself is compared as well before the
  // harvest is reported. The shared pointer keeps the harvest alive while its result is read.
  const std::shared_ptr<Harvest> last = harvests.Find(KeywordEncode(*keyword));
  if (last != nullptr && last->keyword() == *keyword) {
    if (const std::optional<HarvestResult> result = last->result()) {
      boost::json::array engines;
      std::chrono::milliseconds longest{0};
      for (const EngineRun& run : result->engines) {
        const bool answered = EngineAnswered(run.record.outcome);
        // The engines run at the same time, so the slowest one stands for the time of the whole
        // harvest: runs of 1200 and 3400 ms give 3.4 seconds, not 4.6.
        longest = std::max(longest, run.record.duration);
        engines.push_back(boost::json::object{
            {"id", run.engine},
            {"name", run.name},
            {"answered", answered},
            {"items", run.record.items},
            {"reason", answered ? std::string() : Utf16ToUtf8(FailureText(run.record))}});
      }
      harvest = boost::json::object{{"seconds", static_cast<double>(longest.count()) / 1000},
                                    {"engines", std::move(engines)}};
    }
  }
  return JsonResponse(200, JsonDocument(boost::json::object{{"keyword", JsonText(*keyword)},
                                                            {"words", std::move(words)},
                                                            {"harvest", std::move(harvest)}}));
}

// Does without ApiKeyword, because a missing or empty q is no error here: it gives an empty text
// and an empty list with status 200.
HttpResponse ApiSuggestPage(Site& site, const PageRequest& request) {
  // A browser that took the site as a search engine sends the words in the site's code
  // page, and says so with ie=site; anyone else, in UTF-8.
  const std::u16string prefix = (request.query.Get(u"ie") == u"site"
                                     ? ParseQuery(request.http.query, site.config().site.code_page)
                                     : request.query)
                                    .Get(u"q")
                                    .value_or(u"");
  if (prefix.size() > kMaxKeywordLength) {
    return JsonError(
        400, "the parameter q is longer than " + std::to_string(kMaxKeywordLength) + " characters");
  }
  boost::json::array suggestions;
  std::set<std::u16string> seen;
  // Both sources of words pass through this one filter, so they share the limit and the duplicate
  // check. With 7 cached keywords and 5 related words, one of them a repeat, the first 3 new ones
  // fill the list to 10 and the last is dropped.
  const auto offer = [&](const std::u16string& word) {
    if (suggestions.size() < kSuggestions && !word.empty() && seen.insert(word).second) {
      suggestions.push_back(JsonText(word));
    }
  };
  const std::u16string cleaned = FiltrationKeyword(prefix);
  if (!cleaned.empty()) {
    std::unique_ptr<SqlConnection> store = site.OpenStore();
    for (const std::u16string& word :
         CachedKeywordsStartingWith(*store, cleaned, static_cast<int>(kSuggestions))) {
      offer(word);
    }
    // The related words already fetched for the keyword typed so far; none is fetched.
    for (const std::u16string& word : ReadRelatedWords(site.config(), AsciiLower(cleaned))) {
      offer(word);
    }
  }
  // The OpenSearch form is an array of the text asked for and the list of suggestions. The text is
  // echoed as it was typed, not as cleaned for the lookup.
  HttpResponse answer =
      JsonResponse(200, JsonDocument(boost::json::array{JsonText(prefix), std::move(suggestions)}));
  // The header is changed in place, as appending a second Content-Type would leave two in the
  // answer.
  for (auto& [name, value] : answer.headers) {
    if (name == "Content-Type") value = "application/x-suggestions+json; charset=utf-8";
  }
  return answer;
}

HttpResponse ApiStats(Site& site) {
  // One reading of the clock serves both calls, so the figures and the seconds left are measured
  // from the same moment.
  const auto now = std::chrono::system_clock::now();
  return JsonResponse(200, EngineFiguresJson(site, site.health().Figures(now), now));
}

}  // namespace vantiquery
