// KeywordSourceTest: a related-keyword source served over HTTP, a real site folder with
// its keyword folder, and the five arguments of KeywordList, KeywordGather and
// KeywordTest.
//
// The fixture source lists its words as "<li class=rk>WORD</li>"; SourceArgs holds the
// markers that cut exactly those.

#ifndef VANTIQUERY_TESTS_RELATED_KEYWORD_SOURCE_FIXTURE_H_
#define VANTIQUERY_TESTS_RELATED_KEYWORD_SOURCE_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/frame/script_value.h"
#include "src/frame/text.h"
#include "src/platform/linux_platform.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/fakes/test_host.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {

struct SourceArgs {
  ScriptValue keyword = ScriptValue(u"abc");
  ScriptValue url;
  ScriptValue charset = ScriptValue(u"utf-8");
  ScriptValue keyword_start = ScriptValue(u"<li class=rk>");
  ScriptValue keyword_end = ScriptValue(u"</li>");

  std::vector<ScriptValue> Args() const {
    return {keyword, url, charset, keyword_start, keyword_end};
  }
};

// A source page in UTF-8 that lists `words` between the fixture's markers.
inline std::string SourcePage(const std::vector<std::u16string>& words) {
  std::u16string html = u"<html><body><h1>Related</h1>\n<ul>\n";
  for (const std::u16string& word : words) html += u"<li class=rk>" + word + u"</li>\n";
  html += u"</ul></body></html>";
  return Utf16ToUtf8(html);
}

// `count` words w1, w2, ... of the given length, padded with "x".
inline std::vector<std::u16string> NumberedWords(int count, size_t length) {
  std::vector<std::u16string> words;
  for (int n = 1; n <= count; ++n) {
    std::u16string word = u"w" + Utf8ToUtf16(std::to_string(n));
    while (word.size() < length) word.push_back(u'x');
    words.push_back(word);
  }
  return words;
}

class KeywordSourceTest : public ::testing::Test {
 protected:
  KeywordSourceTest() {
    PlatformConfig config;
    config.system_folder = "/nonexistent";
    RegisterLinuxHostServices(host_.registry(), config);
    std::filesystem::create_directory(folder_ / "keyword");
  }

  // Serves `body` at `path`; returns arguments whose address asks that path for the
  // keyword.
  SourceArgs ServeSource(const std::string& path, std::string body) {
    server_.Route(path, {200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)});
    SourceArgs args;
    args.url = ScriptValue(Utf8ToUtf16(server_.Url(path)) + u"?q=[keyword]");
    return args;
  }

  TestFolder folder_;
  TestHost host_{folder_.path()};
  FixtureHttpServer server_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_RELATED_KEYWORD_SOURCE_FIXTURE_H_
