#include "src/snapshot/keyword_tag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "tests/snapshot/random_text.h"

namespace vantiquery {
namespace {

std::u16string Marked(std::u16string_view word) {
  return std::u16string(kKeywordMarkingOpen) + std::u16string(word) +
         std::u16string(kKeywordMarkingClose);
}

// The word as a pattern that matches it as plain text: every unit written \uhhhh.
std::u16string PlainTextPattern(std::u16string_view word) {
  std::u16string pattern;
  for (const char16_t unit : word) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
    pattern += Utf8ToUtf16(escape);
  }
  return pattern;
}

// KeywordTag through the pattern engine: each word, as plain text without regard to
// case, replaced by its marking, with the same limit on the growth of the text.
std::u16string KeywordTagByPatterns(std::u16string_view html, std::u16string_view keyword) {
  static const std::shared_ptr<const RegexEngine> engine = MakePcre2RegexEngine();
  std::u16string text(html);
  if (keyword.empty()) return text;
  const size_t limit = html.size() * kMarkedTextGrowth + kMarkedTextAllowance;
  size_t start = 0;
  while (start <= keyword.size()) {
    size_t end = keyword.find(u' ', start);
    if (end == std::u16string_view::npos) end = keyword.size();
    const std::u16string_view word = keyword.substr(start, end - start);
    std::u16string marked =
        engine->Compile(PlainTextPattern(word))->Replace(text, Marked(EscapeHtml(word)));
    if (marked.size() > limit) break;
    text = std::move(marked);
    start = end + 1;
  }
  return text;
}

TEST(KeywordTagTest, CasesOfMarking) {
  const struct {
    const char* what;
    std::u16string html, keyword, marked;
  } cases[] = {
      {"an empty keyword changes nothing", u"Apple pie", u"", u"Apple pie"},
      {"the word as typed replaces the page's case", u"An Apple a day", u"apple",
       u"An " + Marked(u"apple") + u" a day"},
      {"every occurrence, left to right", u"aXa", u"A", Marked(u"A") + u"X" + Marked(u"A")},
      {"occurrences do not overlap", u"aaa", u"aa", Marked(u"aa") + u"a"},
      {"pattern characters are plain text", u"c++ cxx c.x", u"c++ c.x",
       Marked(u"c++") + u" cxx " + Marked(u"c.x")},
      {"( only where it stands", u"f(x) fx", u"(", u"f" + Marked(u"(") + u"x) fx"},
      {"Chinese words", u"中文搜索", u"搜索", u"中文" + Marked(u"搜索")},
      {"two words, one after the other", u"red and blue", u"blue red",
       Marked(u"red") + u" and " + Marked(u"blue")},
      {"a trailing space marks every position with nothing", u"ab", u"x ",
       Marked(u"") + u"a" + Marked(u"") + u"b" + Marked(u"")},
      {"a later word alters the marking of an earlier one", u"red", u"red black",
       u"<b style=color:" + Marked(u"black") + u";background-color:#FFFF66>red</b>"},
      {"only ASCII letters are folded", u"\u00C9cole \u00E9cole", u"\u00E9cole",
       u"\u00C9cole " + Marked(u"\u00E9cole")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeywordTag(c.html, c.keyword), c.marked);
    EXPECT_EQ(KeywordTagByPatterns(c.html, c.keyword), c.marked);
  }
}

TEST(KeywordTagTest, InsertedWordsAreEscapedForHtml) {
  const struct {
    std::u16string keyword;
    std::u16string inserted;
  } cases[] = {
      {u"<img", u"&lt;img"},    {u"a&b", u"a&amp;b"}, {u"\"x\"", u"&quot;x&quot;"},
      {u"'y'", u"&#39;y&#39;"}, {u"x>", u"x&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.keyword));
    EXPECT_EQ(KeywordTag(u"[" + c.keyword + u"]", c.keyword), u"[" + Marked(c.inserted) + u"]");
  }
  // A keyword with markup finds its text and cannot add an element of its own.
  const std::u16string marked =
      KeywordTag(u"see <script>alert(1)</script>", u"<script>alert(1)</script>");
  EXPECT_EQ(marked.find(u"<script>"), std::u16string::npos);
}

TEST(KeywordTagTest, GivesWhatThePatternsGive) {
  // Letters in both cases, letters that Unicode folds onto ASCII ones (the pattern
  // engine does not), pattern characters, characters HTML escapes, and Chinese.
  constexpr std::u16string_view kTextPieces[] = {
      u"a",      u"A",     u"b",      u"B",      u"ab",     u"AB",     u"k",      u"K",
      u"\u212A", u"s",     u"\u017F", u"\u00E9", u"\u00C9", u"\u03C3", u"\u03A3", u"+",
      u".",      u"(",     u"<",      u"&",      u"\"",     u"'",      u"中",     u"文",
      u" ",      u"style", u"color",  u"\uFF41", u"\uFF21"};
  constexpr std::u16string_view kKeywordPieces[] = {
      u"a",      u"A",      u"b",      u"ab", u"K", u"\u212A", u"s",    u"\u017F",
      u"\u00E9", u"\u00C9", u"\u03C3", u"+",  u".", u"(",      u"<",    u"&",
      u"\"",     u"中",     u"文",     u" ",  u" ", u"\uFF21", u"style"};
  std::mt19937 random(42);
  for (int n = 0; n < 3000; ++n) {
    const std::u16string html = RandomText(random, kTextPieces, 30);
    const std::u16string keyword = RandomText(random, kKeywordPieces, 6);
    const std::u16string expected = KeywordTagByPatterns(html, keyword);
    const std::u16string actual = KeywordTag(html, keyword);
    if (actual != expected) {
      ADD_FAILURE() << "html: " << Utf16ToUtf8(html) << "\nkeyword: " << Utf16ToUtf8(keyword)
                    << "\nscan:     " << Utf16ToUtf8(actual)
                    << "\npatterns: " << Utf16ToUtf8(expected);
      break;
    }
  }
}

TEST(KeywordTagTest, GrowthOfTheTextIsBounded) {
  // "b" occurs five times in its own marking: each further "b" multiplies the markings.
  const std::u16string html(100, u'b');
  const std::u16string keyword = u"b b b b b b b b b b b b";
  const std::u16string marked = KeywordTag(html, keyword);
  EXPECT_LE(marked.size(), html.size() * kMarkedTextGrowth + kMarkedTextAllowance);
  EXPECT_EQ(marked, KeywordTagByPatterns(html, keyword));
  // The words before the one that would pass the limit are all applied.
  EXPECT_EQ(marked, KeywordTag(html, u"b b b"));

  // One empty word on a long text stays within it and marks every position; a second
  // one would mark every position of that again, and is not applied.
  const std::u16string text(100'000, u'y');
  const std::u16string empty_marked = KeywordTag(text, u" ");
  EXPECT_EQ(empty_marked.size(), text.size() + (text.size() + 1) * Marked(u"").size());
  EXPECT_EQ(empty_marked, KeywordTag(text, u"z "));
}

TEST(KeywordTagTest, MarkingsStopAtTheBoundAndSaySo) {
  const std::u16string x = Marked(u"x");
  const std::u16string zh = Marked(u"中");  // no letter of the marking itself
  struct Case {
    const char* name;
    std::u16string_view text;
    std::u16string_view keyword;
    size_t max_markings;
    std::u16string expected;
    bool cut;
  };
  const Case cases[] = {
      {"under the bound", u"x x", u"x", 5, x + u" " + x, false},
      {"exactly the bound", u"x x", u"x", 2, x + u" " + x, false},
      {"the rest left as it is", u"x x x", u"x", 2, x + u" " + x + u" x", true},
      {"none allowed", u"x x", u"x", 0, u"x x", true},
      {"counted across words", u"x 中 x 中", u"x 中", 3, x + u" " + zh + u" " + x + u" 中", true},
      {"a word with no occurrence spends nothing", u"x", u"z x", 1, x, false},
      {"an empty word: everywhere or not at all", u"ab", u" ", 2, u"ab", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const MarkedText marked = KeywordTagAtMost(test.text, test.keyword, test.max_markings);
    EXPECT_EQ(marked.text, test.expected);
    EXPECT_EQ(marked.cut, test.cut);
  }
  // Unbounded, it is KeywordTag.
  EXPECT_EQ(KeywordTagAtMost(u"x 中 x", u"x 中", SIZE_MAX).text, KeywordTag(u"x 中 x", u"x 中"));
}

TEST(KeywordTagTest, LongWordsAreFoundInOnePass) {
  // "aaa...ab" against "aaa...a": a search restarted at every unit would compare the
  // whole word each time.
  const std::u16string word = std::u16string(20'000, u'a') + u"b";
  const std::u16string text = std::u16string(1'000'000, u'A') + u"b";
  const std::u16string marked = KeywordTag(text, word);
  EXPECT_EQ(marked, std::u16string(1'000'000 - 20'000, u'A') + Marked(word));
}

}  // namespace
}  // namespace vantiquery
