// EnginePageTest: a fixture engine served over HTTP, a real site folder with its Temp
// folder, and an engine profile to harvest it with.
//
// The fixture engine's result items are "<li>" blocks whose address, title and summary
// stand between "<u>", "<t>" and "<c>" markers; EngineProfileArgs holds a profile that
// cuts exactly those.

#ifndef VANTIQUERY_TESTS_HARVEST_ENGINE_PAGE_FIXTURE_H_
#define VANTIQUERY_TESTS_HARVEST_ENGINE_PAGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_value.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/test_host.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {

// The twenty arguments of Download and EngineTest, in their order.
struct EngineProfileArgs {
  ScriptValue id = ScriptValue(1);
  ScriptValue keyword = ScriptValue(u"abc");
  ScriptValue search_engine = ScriptValue(u"E1");
  ScriptValue url;
  ScriptValue keyword_gb_to_utf8 = ScriptValue(0);
  ScriptValue charset = ScriptValue(u"utf-8");
  ScriptValue header_name = ScriptValue::Null();
  ScriptValue header_value = ScriptValue::Null();
  ScriptValue error_html = ScriptValue(u"No results found");
  ScriptValue item_start = ScriptValue(u"<li>");
  ScriptValue item_end = ScriptValue(u"</li>");
  ScriptValue url_start = ScriptValue(u"<u>");
  ScriptValue url_end = ScriptValue(u"</u>");
  ScriptValue url_filtration = ScriptValue(u"");
  ScriptValue title_start = ScriptValue(u"<t>");
  ScriptValue title_end = ScriptValue(u"</t>");
  ScriptValue title_filtration = ScriptValue(u"");
  ScriptValue content_start = ScriptValue(u"<c>");
  ScriptValue content_end = ScriptValue(u"</c>");
  ScriptValue content_filtration = ScriptValue(u"");

  std::vector<ScriptValue> Args() const {
    return {id,
            keyword,
            search_engine,
            url,
            keyword_gb_to_utf8,
            charset,
            header_name,
            header_value,
            error_html,
            item_start,
            item_end,
            url_start,
            url_end,
            url_filtration,
            title_start,
            title_end,
            title_filtration,
            content_start,
            content_end,
            content_filtration};
  }
};

// One result item of a fixture engine page; an empty field is left out of the markup.
struct PageItem {
  std::u16string url;
  std::u16string title;
  std::u16string content;
};

inline std::u16string ItemMarkup(const PageItem& item) {
  std::u16string html = u"<li>";
  if (!item.url.empty()) html += u"<u>" + item.url + u"</u>";
  if (!item.title.empty()) html += u"<t>" + item.title + u"</t>";
  if (!item.content.empty()) html += u"<c>" + item.content + u"</c>";
  html += u"</li>\n";
  return html;
}

// A whole result page in UTF-8, the items in a list between some page furniture.
inline std::string EnginePage(const std::vector<PageItem>& items) {
  std::u16string html = u"<html><head><title>Results</title></head><body>\n<ul>\n";
  for (const PageItem& item : items) html += ItemMarkup(item);
  html += u"</ul>\n</body></html>";
  return Utf16ToUtf8(html);
}

// `count` complete items with the addresses http://r.example/1 and on.
inline std::vector<PageItem> NumberedItems(int count) {
  std::vector<PageItem> items;
  for (int n = 1; n <= count; ++n) {
    const std::u16string number = Utf8ToUtf16(std::to_string(n));
    items.push_back({u"http://r.example/" + number, u"Title " + number, u"Summary " + number});
  }
  return items;
}

class EnginePageTest : public ::testing::Test {
 protected:
  EnginePageTest() {
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    RegisterLinuxHostServices(host_.registry(), config);
    std::filesystem::create_directory(folder_ / "Temp");
  }

  // Serves `body` at `path` and returns a profile whose address asks that path for the
  // keyword.
  EngineProfileArgs ServeEngine(const std::string& path, std::string body) {
    server_.Route(path, {200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)});
    EngineProfileArgs profile;
    profile.url = ScriptValue(Utf8ToUtf16(server_.Url(path)) + u"?q=[keyword]");
    return profile;
  }

  TestFolder folder_;
  TestHost host_{folder_.path()};
  FixtureHttpServer server_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_HARVEST_ENGINE_PAGE_FIXTURE_H_
