// The host's calls into the library's classes, one typed function per method the site
// uses, shared by the pages, the JSON interface, the search runner and the command line.
//
// Each call makes its object through the page's Server, so that it is attached to the
// page as a page script's object is; passes the arguments the site's pages always passed
// (the site's engine profiles, database names, index folder, freshness, related source);
// ends the object's page (OnEndPage); and returns what the method did in the host's own
// terms. What the method writes goes into the page's response. A method that fails throws
// its ScriptError, as the library does; the object is not ended then, as a failing page
// script's is not.
//
// Thread-safety: each call uses only the page it is given (one thread) and the site,
// which is safe to share.

#ifndef VANTIQUERY_HOST_LIBRARY_LIBRARY_CALLS_H_
#define VANTIQUERY_HOST_LIBRARY_LIBRARY_CALLS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/site_config.h"
#include "host/site/site.h"
#include "host/site/site_page.h"
#include "src/aggregate/polymerizer.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"
#include "src/snapshot/keyword_tag.h"

namespace vantiquery {

// DownloadPage(keyword, the engine count): the harvest frames of `keyword` written into the
// page, as Search writes them when it harvests (for a search that joins a harvest).
void CallDownloadPage(const Site& site, Page& page, std::u16string_view keyword);

// Download with the profile of engine `engine` (from 1) for `keyword`: the engine's page
// fetched and cut into its engine result file. The engine's redirect addresses are
// resolved by clients that leave the site by `route` (its page's, the engine's route),
// the site's own way when none is given. REQUIRES: 1 <= engine <= engine_count().
void CallDownload(Site& site, Page& page, size_t engine, std::u16string_view keyword,
                  std::optional<EngineRoute> route = std::nullopt);

// Polymerizer over every engine's result file for `keyword`, with the site's source lists
// setting: the keyword's index file, and the script that sends the browser to it; what
// the index file holds now.
Aggregation CallPolymerizer(const Site& site, Page& page, std::u16string_view keyword);

// KeywordList for `keyword` from the site's related-keyword source: the related keywords
// as the list text the library writes for a script string ("" when there are none), and
// in `words`, when given, the words the keyword's file holds, read while no other list of
// the keyword's code can replace it. One list of a code runs at a time (RelatedFileTurn).
// REQUIRES: the site has a related-keyword source (config().related.url not empty).
std::u16string CallKeywordList(const Site& site, Page& page, std::u16string_view keyword,
                               std::vector<std::u16string>* words = nullptr);

// WordSegmentation.WordSegmentation of `text`: its words by the site's word lists, set
// apart by spaces. Throws the class's ScriptError (word lists missing or unreadable).
std::u16string CallWordSegmentation(Page& page, std::u16string_view text);

// EngineTest with `profile`: the eighteen values after ID and Keyword, in the order
// EngineTest takes them (EngineProfileArguments gives a configured engine's). The items
// cut from the live page are written into the page. With `selectors` (not empty), the
// items are cut by them instead of the markers.
void CallEngineTest(Page& page, std::u16string_view keyword, std::vector<ScriptValue> profile,
                    const ItemSelectors& selectors = {});

// The four values that describe a related-keyword source page.
struct KeywordSourceValues {
  std::u16string url;
  std::u16string charset;
  std::u16string keyword_start;
  std::u16string keyword_end;
};
KeywordSourceValues SiteKeywordSource(const SiteConfig& config);

// KeywordTest with `source`: the words cut from the live page, written into the page.
void CallKeywordTest(Page& page, std::u16string_view keyword, const KeywordSourceValues& source);

// The snapshot Browse makes of the page at `url`, fetched live through the page's
// clients, with at most `max_markings` markings of the words of `keyword`: empty text
// when the page cannot be fetched or holds none. `charset` is the one used when neither
// the response nor the page names one.
MarkedText CallSnapshot(Page& page, std::u16string_view keyword, std::u16string_view url,
                        std::u16string_view charset, size_t max_markings);

// The twenty values of engine `engine`'s profile for `keyword`, as Download and
// EngineTest take them: the engine's number, the keyword, then the eighteen fields of
// its configuration (a missing header name or error text as null).
// REQUIRES: 1 <= engine <= config.engines.size().
std::vector<ScriptValue> EngineProfileArguments(const SiteConfig& config, size_t engine,
                                                std::u16string_view keyword);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_LIBRARY_LIBRARY_CALLS_H_
