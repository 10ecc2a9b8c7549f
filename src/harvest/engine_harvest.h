// The harvest of one engine's result page: the keyword put into the engine's address,
// the page fetched, the result items cut out with the profile's markers.
//
// Download stores at most 50 items in the engine result file; EngineTest writes every
// item into the administrator's page. Both run this one harvest.
//
// Thread-safety: none; runs on the page's thread over the page's objects.

#ifndef VANTIQUERY_SRC_HARVEST_ENGINE_HARVEST_H_
#define VANTIQUERY_SRC_HARVEST_ENGINE_HARVEST_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "src/frame/component.h"
#include "src/frame/host_services.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// The twenty values of an engine profile, in the order of the method's parameters.
struct EngineProfile {
  explicit EngineProfile(std::span<const ScriptValue> args);

  const ScriptValue& id;
  const ScriptValue& keyword;
  const ScriptValue& search_engine;
  const ScriptValue& url;
  const ScriptValue& keyword_gb_to_utf8;
  const ScriptValue& charset;
  const ScriptValue& header_name;
  const ScriptValue& header_value;
  const ScriptValue& error_html;
  const ScriptValue& item_start;
  const ScriptValue& item_end;
  const ScriptValue& url_start;
  const ScriptValue& url_end;
  const ScriptValue& url_filtration;
  const ScriptValue& title_start;
  const ScriptValue& title_end;
  const ScriptValue& title_filtration;
  const ScriptValue& content_start;
  const ScriptValue& content_end;
  const ScriptValue& content_filtration;
};

// One accepted result item: address, title and summary all non-empty, the title and
// summary cleaned of markup.
struct HarvestedItem {
  int sequence_number;  // 1 for the first accepted item
  std::u16string url;
  std::u16string title;
  std::u16string content;
};

// Runs the harvest: encodes the keyword into the address (in UTF-8 when the profile asks
// for it, after which the response's code page is 936), fetches the page, and calls
// `on_item` for each accepted item in page order, at most `limit` of them. Returns false
// when the page holds the profile's error text (nothing is harvested then); a failed
// fetch is an empty page. Throws whatever the extraction raises (an invalid item
// pattern, a marker only before its start, a null marker).
// With `selectors` (not empty), the items are cut by them instead of the item and field
// markers; the filter lists, the cleaning and the rules that skip an item are the same.
bool HarvestEngineItems(Component& self, std::u16string_view method, const EngineProfile& profile,
                        std::optional<size_t> limit,
                        const std::function<void(const HarvestedItem&)>& on_item,
                        const ItemSelectors* selectors = nullptr);

// The pattern that finds the items: ItemStart, a lazy span, ItemEnd. Throws ScriptError 5
// when the markers make an invalid pattern, 94 when one is null.
std::shared_ptr<const Regex> CompileItemPattern(const RegexEngine& regex,
                                                const EngineProfile& profile,
                                                const std::string& where);

// Cuts the items out of a fetched page: each match of the item pattern, in order, gives
// an address, a title and a summary by the profile's markers; the complete ones are
// numbered from 1 and passed to `on_item`, at most `limit` of them. A skipped match
// keeps its number for the next one.
void ExtractEngineItems(std::u16string_view page, const Regex& item_pattern,
                        const EngineProfile& profile, std::optional<size_t> limit,
                        const std::string& where,
                        const std::function<void(const HarvestedItem&)>& on_item);

// Cuts the items out of a fetched page by `selectors`: each node the item expression
// selects gives an address, a title and a summary by the field expressions, which are
// then filtered, cleaned and numbered as ExtractEngineItems does with what its markers
// cut. Throws ScriptError 5 for an expression that is not XPath 1.0.
void ExtractSelectedItems(std::u16string_view page, const HtmlSelector& html,
                          const ItemSelectors& selectors, const EngineProfile& profile,
                          std::optional<size_t> limit,
                          const std::function<void(const HarvestedItem&)>& on_item);

// What a profile's markers find on a fetched page, for an operator trying them: the
// matches of the item pattern (at most `limit`), and in how many of those the address's,
// the title's and the summary's markers cut a text, as the harvest cuts them.
struct MarkerFindings {
  size_t items = 0;
  size_t urls = 0;
  size_t titles = 0;
  size_t contents = 0;
};
MarkerFindings FindMarkers(std::u16string_view page, const Regex& item_pattern,
                           const EngineProfile& profile, size_t limit, const std::string& where);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_ENGINE_HARVEST_H_
