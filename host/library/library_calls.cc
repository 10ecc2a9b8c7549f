#include "host/library/library_calls.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "host/library/cache_files.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/frame/web_services.h"
#include "src/harvest/download.h"
#include "src/harvest/engine_test_page.h"
#include "src/platform/pcre2_regex.h"
#include "src/snapshot/browse.h"
#include "src/snapshot/content_text.h"
#include "src/snapshot/snapshot_fetch.h"

namespace vantiquery {
namespace {

// Strings of the configuration are UTF-8 while script values hold UTF-16, so configured text
// passes through here before it becomes an argument.
ScriptValue TextValue(const std::string& utf8) { return ScriptValue(Utf8ToUtf16(utf8)); }

// An object of the library made through the page's Server and attached to the page.
std::shared_ptr<Component> CreateComponent(Page& page, std::u16string_view prog_id) {
  auto component = std::dynamic_pointer_cast<Component>(
      page.scripting_context()->server()->CreateObject(prog_id));
  // The cast gives null both for no object and for an object that is not a Component, so either
  // case ends in the same error, which names the class asked for.
  if (component == nullptr) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "'" + Utf16ToUtf8(prog_id) + "' is not a class of the library");
  }
  return component;
}

// `method` of `component` with `args`, padded with empty values as a script's call is.
ScriptValue Call(Component& component, std::u16string_view method, std::vector<ScriptValue> args) {
  // Arguments are only ever added, never cut: three values for a method that declares five
  // parameters gain two empty ones, while a longer list goes on unchanged. A name without a member
  // id skips the padding and is left to InvokeByName.
  const std::optional<int32_t> id = component.MemberId(method);
  if (id && args.size() < component.Method(*id)->params.size()) {
    args.resize(component.Method(*id)->params.size());
  }
  return component.InvokeByName(method, args);
}

// How long one redirect address of an engine may take to resolve.
constexpr std::chrono::milliseconds kResolveTimeLimit{1000};

// One method called on a new object of `prog_id`, which is then ended.
ScriptValue CallOnce(Page& page, std::u16string_view prog_id, std::u16string_view method,
                     std::vector<ScriptValue> args) {
  std::shared_ptr<Component> component = CreateComponent(page, prog_id);
  ScriptValue result = Call(*component, method, std::move(args));
  component->OnEndPage();
  return result;
}

ScriptValue EngineCountArgument(const Site& site) {
  return ScriptValue(static_cast<int32_t>(site.engine_count()));
}

// The site path of the index folder, as the pages pass it as IndexFolder.
ScriptValue IndexFolderArgument(const Site& site) {
  return TextValue(site.config().site.index_folder);
}

}  // namespace

void CallDownloadPage(const Site& site, Page& page, std::u16string_view keyword) {
  CallOnce(page, u"Vantiquery.Search", u"DownloadPage",
           {ScriptValue(std::u16string(keyword)), EngineCountArgument(site)});
}

void CallDownload(Site& site, Page& page, size_t engine, std::u16string_view keyword,
                  std::optional<EngineRoute> route) {
  std::vector<ScriptValue> profile = EngineProfileArguments(site.config(), engine, keyword);
  const EngineConfig& config = site.config().engines.at(engine - 1);
  const ItemSelectors selectors = EngineSelectors(config);
  if (selectors.empty() && config.url_resolve.empty()) {
    CallOnce(page, u"Vantiquery.Download", u"Download", std::move(profile));
    return;
  }
  // Download's harvest with what the site adds: the items cut by XPath, the engine's
  // redirect addresses resolved.
  DownloadOptions options;
  if (!selectors.empty()) options.selectors = &selectors;
  if (!config.url_resolve.empty()) {
    options.resolve_addresses = [&site, &config, route](std::vector<std::u16string>& urls) {
      const std::shared_ptr<const Regex> pattern =
          MakePcre2RegexEngine()->Compile(Utf8ToUtf16(config.url_resolve));
      // The resolving fetches have a page of their own, so that they do not count as the
      // engine's fetch; its clients leave the site as the engine fetch's do.
      std::unique_ptr<Page> resolving = site.NewPage(PageKind::kPlain, {}, {}, {}, route);
      // What the site's hosts resolved is kept in the keyword store; without it, in memory.
      const ResolvedStore resolved{[&site] { return site.OpenStore(); }, site.Now(),
                                   site.config().site.update_days};
      site.addresses().Resolve(
          urls, *pattern, static_cast<size_t>(std::max(1, config.max_concurrent)),
          kResolveTimeLimit,
          [&resolving] {
            std::shared_ptr<HttpClient> client = std::dynamic_pointer_cast<HttpClient>(
                resolving->scripting_context()->server()->CreateObject(kHttpClientNames[0]));
            if (client == nullptr) {
              throw MakeError(kCannotCreateObject, "Server.CreateObject", "no HTTP client");
            }
            return client;
          },
          resolved);
    };
  }
  std::shared_ptr<Component> download = CreateComponent(page, u"Vantiquery.Download");
  DownloadWith(*download, profile, options);
  download->OnEndPage();
}

Aggregation CallPolymerizer(const Site& site, Page& page, std::u16string_view keyword) {
  std::vector<ScriptValue> args = {
      ScriptValue(std::u16string(keyword)), EngineCountArgument(site), IndexFolderArgument(site),
      ScriptValue(static_cast<int32_t>(site.config().site.source_lists ? 1 : 0))};
  std::shared_ptr<Component> polymerizer = CreateComponent(page, u"Vantiquery.Polymerizer");
  Aggregation aggregation = AggregateWith(*polymerizer, args);
  polymerizer->OnEndPage();
  return aggregation;
}

std::u16string CallKeywordList(const Site& site, Page& page, std::u16string_view keyword,
                               std::vector<std::u16string>* words) {
  const RelatedFileTurn turn(keyword);
  const std::string path = RelatedKeywordFile(site.config(), keyword);
  std::error_code error;
  // KeywordList answers from the keyword's file once it exists: a file that holds another
  // keyword's words (one of the same code), or that is older than the related words'
  // freshness, goes first, so that they are fetched for this keyword.
  bool remove = std::filesystem::exists(path, error) && !RelatedFileHolds(site.config(), keyword);
  if (const double fresh_days = site.config().related.fresh_days; fresh_days > 0 && !remove) {
    const auto written = std::filesystem::last_write_time(path, error);
    const auto fresh_for = std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
        std::chrono::duration<double, std::ratio<86400>>(fresh_days));
    remove = !error && std::filesystem::file_time_type::clock::now() - written > fresh_for;
  }
  if (remove) RemoveRelatedFile(site.config(), keyword);
  const KeywordSourceValues source = SiteKeywordSource(site.config());
  const ScriptValue list = CallOnce(
      page, u"Vantiquery.Keyword", u"KeywordList",
      {ScriptValue(std::u16string(keyword)), ScriptValue(source.url), ScriptValue(source.charset),
       ScriptValue(source.keyword_start), ScriptValue(source.keyword_end)});
  if (std::filesystem::exists(path, error) && !RelatedFileHolds(site.config(), keyword)) {
    // Without the note the words are fetched again next time; this answer keeps them.
    if (const Result<void> noted = NoteRelatedFileHolds(site.config(), keyword); !noted) {
      site.Log("related keywords of " + Utf16ToUtf8(keyword) + ": cannot note whose words " + path +
               " holds: " + noted.error());
    }
  }
  if (words != nullptr) *words = ReadRelatedWords(site.config(), keyword);
  return list.is_text() ? list.text() : std::u16string();
}

std::u16string CallWordSegmentation(Page& page, std::u16string_view text) {
  const ScriptValue words = CallOnce(page, u"Vantiquery.WordSegmentation", u"WordSegmentation",
                                     {ScriptValue(std::u16string(text))});
  return words.is_text() ? words.text() : std::u16string();
}

void CallEngineTest(Page& page, std::u16string_view keyword, std::vector<ScriptValue> profile,
                    const ItemSelectors& selectors) {
  // The 0 stands in the place of the engine's number. Since it and the keyword are put in here,
  // the profile must begin with the engine's name: 2 values and the 18 given make the 20. The full
  // result of EngineProfileArguments would repeat the first two and shift the rest.
  std::vector<ScriptValue> args = {ScriptValue(0), ScriptValue(std::u16string(keyword))};
  args.insert(args.end(), std::make_move_iterator(profile.begin()),
              std::make_move_iterator(profile.end()));
  if (selectors.empty()) {
    CallOnce(page, u"Vantiquery.EngineTest", u"EngineTest", std::move(args));
    return;
  }
  std::shared_ptr<Component> engine_test = CreateComponent(page, u"Vantiquery.EngineTest");
  EngineTestBySelectors(*engine_test, args, selectors);
  engine_test->OnEndPage();
}

KeywordSourceValues SiteKeywordSource(const SiteConfig& config) {
  const RelatedSourceConfig& source = config.related;
  // Filled by position, in the order KeywordSourceValues declares its fields. All four are
  // strings, so a swapped pair would still compile.
  return {Utf8ToUtf16(source.url), Utf8ToUtf16(source.charset), Utf8ToUtf16(source.keyword_start),
          Utf8ToUtf16(source.keyword_end)};
}

void CallKeywordTest(Page& page, std::u16string_view keyword, const KeywordSourceValues& source) {
  CallOnce(
      page, u"Vantiquery.KeywordTest", u"KeywordTest",
      {ScriptValue(std::u16string(keyword)), ScriptValue(source.url), ScriptValue(source.charset),
       ScriptValue(source.keyword_start), ScriptValue(source.keyword_end)});
}

MarkedText CallSnapshot(Page& page, std::u16string_view keyword, std::u16string_view url,
                        std::u16string_view charset, size_t max_markings) {
  const std::optional<std::u16string> fetched =
      FetchSnapshotPage(*page.scripting_context()->server(), ScriptValue(std::u16string(url)),
                        ScriptValue(std::u16string(charset)));
  const std::u16string text = fetched ? ContentText(*fetched) : std::u16string();
  // A failed fetch and a page without text both arrive here as an empty string and give the same
  // empty result, so a caller cannot tell them apart.
  if (text.empty()) return MarkedText{};
  return MarkSnapshotText(text, keyword, max_markings);
}

std::vector<ScriptValue> EngineProfileArguments(const SiteConfig& config, size_t engine,
                                                std::u16string_view keyword) {
  const EngineConfig& profile = config.engines.at(engine - 1);
  // Keeps an absent setting apart from an empty one: no value becomes null, while a configured
  // empty string stays empty text.
  const auto optional_text = [](const std::optional<std::string>& value) {
    return value ? TextValue(*value) : ScriptValue::Null();
  };
  // The order is the contract, as the library takes these values by position; a new field in the
  // middle would shift all that follow. Flags travel as the numbers 1 and 0.
  return {ScriptValue(static_cast<int32_t>(engine)),
          ScriptValue(std::u16string(keyword)),
          TextValue(profile.name),
          TextValue(profile.url),
          ScriptValue(static_cast<int32_t>(profile.keyword_utf8 ? 1 : 0)),
          TextValue(profile.charset),
          optional_text(profile.header_name),
          TextValue(profile.header_value),
          optional_text(profile.error_html),
          TextValue(profile.item_start),
          TextValue(profile.item_end),
          TextValue(profile.url_start),
          TextValue(profile.url_end),
          TextValue(profile.url_filtration),
          TextValue(profile.title_start),
          TextValue(profile.title_end),
          TextValue(profile.title_filtration),
          TextValue(profile.content_start),
          TextValue(profile.content_end),
          TextValue(profile.content_filtration)};
}

}  // namespace vantiquery
