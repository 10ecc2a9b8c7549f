/*
 * Pins down how patterns behave when they are compiled by the PCRE2 engine and run over UTF-16
 * text. A pattern goes through Compile, and the object it returns then lists matches, replaces
 * them or hands them to a callback one by one. Tables of cases fix the matching rules, and later
 * tests stretch the JIT stack with very long texts. The last test shares one engine between
 * threads, which must get the same compiled pattern without disturbing each other's results.
 */
#include "src/platform/pcre2_regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

using Found = std::vector<std::pair<size_t, std::u16string>>;  // offset, matched text

// Turns each offset and length into the text it covers, so that a failing case prints readable
// matches. Offsets count UTF-16 units, which is why a surrogate pair takes two places.
Found Matches(const RegexEngine& engine, std::u16string_view pattern, std::u16string_view text) {
  Found found;
  for (const RegexMatch& match : engine.Compile(pattern)->Execute(text)) {
    found.emplace_back(match.offset, std::u16string(text.substr(match.offset, match.length)));
  }
  return found;
}

struct MatchCase {
  const char* what;
  std::u16string pattern;
  std::u16string text;
  Found expected;
};

TEST(Pcre2RegexTest, FindsEveryMatchLeftToRight) {
  // Empty matches are the delicate part. In the first case the text has five units: offset 0
  // matches empty before the a, offset 1 takes the three line-break units, offset 4 matches empty
  // before the b, and offset 5 matches empty at the end. A search that skipped ahead after an
  // empty match, or stopped before the end of the text, would lose entries.
  const std::vector<MatchCase> cases = {
      {"line breaks, with the empty matches between them",
       uR"([\r\n]*)",
       u"a\r\n\nb",
       {{0, u""}, {1, u"\r\n\n"}, {4, u""}, {5, u""}}},
      {"empty match before a non-empty one at the next unit",
       u"x*",
       u"axx",
       {{0, u""}, {1, u"xx"}, {3, u""}}},
      {"after an empty match, a non-empty one at the same place comes next",
       u"x*?",
       u"xx",
       {{0, u""}, {0, u"x"}, {1, u""}, {1, u"x"}, {2, u""}}},
      {"lazy span stops at the first closing mark and crosses lines",
       uR"(<([\s\S]*?)>)",
       u"a<b>c<d\ne>>",
       {{1, u"<b>"}, {5, u"<d\ne>"}}},
      {"entity names with an optional semicolon; # is not a word character",
       uR"(&([\w]+)[;]?)",
       u"x&amp;y&nbsp z&#160;&AMP",
       {{1, u"&amp;"}, {7, u"&nbsp"}, {20, u"&AMP"}}},
      {"\\u ranges of Chinese characters with counted repetition",
       uR"([\u4e00-\u9fa5]{2,128})",
       u"a中文b字c汉字汉字",
       {{1, u"中文"}, {6, u"汉字汉字"}}},
      {"counted repetition takes whole groups only",
       u"[0-9]{3}",
       u"12345678",
       {{0, u"123"}, {3, u"456"}}},
      {"case-insensitive tags",
       uR"(<li>([\s\S]*?)</li>)",
       u"<LI>one</li><li>two</LI>",
       {{0, u"<LI>one</li>"}, {12, u"<li>two</LI>"}}},
      {"case folding covers A to Z", u"[a-z]+", u"ABC-def", {{0, u"ABC"}, {4, u"def"}}},
      {"\\s is ASCII white space: U+3000 is not a space",
       uR"(\s+)",
       u"a\u3000b \tc",
       {{3, u" \t"}}},
      {"\\w is ASCII: Chinese and accented letters are not word characters",
       uR"(\w+)",
       u"ab中é_9",
       {{0, u"ab"}, {4, u"_9"}}},
      {"each UTF-16 unit is one character, a surrogate too",
       u".",
       u"\U0001F600",
       {{0, u"\xD83D"}, {1, u"\xDE00"}}},
      {"$ matches only at the very end, not before a final line break",
       u"a$",
       u"a\na",
       {{2, u"a"}}},
      {"dot stops at \\n only", u"a.b", u"a\nb a\rb", {{4, u"a\rb"}}},
      {"no match", u"zz", u"abc", {}},
      {"empty text", u"a*", u"", {{0, u""}}},
  };
  const auto engine = MakePcre2RegexEngine();
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Matches(*engine, c.pattern, c.text), c.expected);
  }
}

TEST(Pcre2RegexTest, ReplacesEveryMatchWithLiteralText) {
  struct ReplaceCase {
    const char* what;
    std::u16string pattern;
    std::u16string text;
    std::u16string replacement;
    std::u16string expected;
  };
  // The third case follows from the matches at 0, 1, 4 and 5: a dash before the a, one for the
  // whole run of line breaks, one for the empty match before the b and one at the end, which gives
  // -a--b-.
  const std::vector<ReplaceCase> cases = {
      {"tags removed", uR"(<([\s\S]*?)>)", u"<b>bold</b> <i>x</i>", u"", u"bold x"},
      {"line breaks removed", uR"([\r\n]*)", u"a\r\n\nb\n", u"", u"ab"},
      {"empty matches replaced too", uR"([\r\n]*)", u"a\r\n\nb", u"-", u"-a--b-"},
      {"group references and $ are plain text", u"(x)", u"axb", u"$1$&\\1", u"a$1$&\\1b"},
      {"case-insensitive", u"abc", u"ABC abc aBc", u"_", u"_ _ _"},
      {"nothing matches", u"zz", u"abc", u"_", u"abc"},
  };
  const auto engine = MakePcre2RegexEngine();
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(engine->Compile(c.pattern)->Replace(c.text, c.replacement), c.expected);
  }
}

TEST(Pcre2RegexTest, StopsWhenTheCallbackSaysSo) {
  const auto engine = MakePcre2RegexEngine();
  std::vector<size_t> offsets;
  engine->Compile(u"a")->ForEachMatch(u"xaaa", [&offsets](const RegexMatch& match) {
    offsets.push_back(match.offset);
    // The size is 1 after the first match, so the search goes on; it is 2 after the second, so the
    // callback returns false and the a at offset 3 is not reported.
    return offsets.size() < 2;
  });
  EXPECT_EQ(offsets, (std::vector<size_t>{1, 2}));
}

TEST(Pcre2RegexTest, RejectsBadPatternsNamingPatternAndOffset) {
  struct BadCase {
    std::u16string pattern;
    // The offset may lie past the last character: an unclosed bracket in a pattern of two units is
    // only noticed at offset 2.
    const char* offset;  // where PCRE2 notices the fault
  };
  const std::vector<BadCase> cases = {
      {u"[a", "at offset 2"}, {u"(ab", "at offset 3"},     {u"a{2,1}", "at offset 5"},
      {u"*a", "at offset 0"}, {u"(*UTF)a", "at offset 6"},  // a pattern may not switch itself to
                                                            // UTF mode
  };
  const auto engine = MakePcre2RegexEngine();
  for (const BadCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.pattern));
    EXPECT_THAT([&] { engine->Compile(c.pattern); },
                ThrowsScriptError(
                    kInvalidProcedureCall,
                    AllOf(HasSubstr("\"" + Utf16ToUtf8(c.pattern) + "\""), HasSubstr(c.offset))));
  }
}

TEST(Pcre2RegexTest, LazySpanCrossesTenMillionUnits) {
  std::u16string body(10'000'000, u'x');
  // A line feed every 80 units makes sure that the span has to cross line breaks all the way, not
  // just run over one long line.
  for (size_t i = 0; i < body.size(); i += 80) body[i] = u'\n';
  const std::u16string text = u"<div class=a>" + body + u"</DIV><div>b</div>";
  const auto matches = MakePcre2RegexEngine()->Compile(uR"(<div([\s\S]*?)</div>)")->Execute(text);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].offset, 0u);
  // The 19 units are the opening tag with 13 and the closing tag with 6. The match ends at the
  // upper-case closing tag, so it also depends on case being ignored.
  EXPECT_EQ(matches[0].length, body.size() + 19);
  EXPECT_EQ(text.substr(matches[1].offset, matches[1].length), u"<div>b</div>");
}

TEST(Pcre2RegexTest, LazyGroupRepetitionOverAMillionUnitsFitsTheJitStack) {
  // A repeated group keeps a backtracking frame per repetition, which PCRE2's default
  // 32 KiB JIT stack cannot hold for a long span.
  std::u16string body;
  // Mixing both letters makes each alternative of the group take part. The closing tag stands only
  // at the very end, so the lazy group has to be extended a million times.
  for (int i = 0; i < 1'000'000; ++i) body += (i % 3 == 0) ? u'b' : u'a';
  const std::u16string text = u"<li>" + body + u"</li>";
  const auto matches = MakePcre2RegexEngine()->Compile(u"<li>(?:a|b)*?</li>")->Execute(text);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].length, text.size());
}

TEST(Pcre2RegexTest, AMatchThatCannotCompleteFailsWithError5) {
  // A captured group repeated greedily keeps a frame for every unit it takes; over
  // 16 M units that is more than the JIT stack may grow to.
  std::u16string text = u"<li>" + std::u16string(16'000'000, u'a');
  // Compiled outside the lambda, so that the expected error can only come from Execute. The text
  // has no closing tag and could never match, yet running out of stack must be reported as an
  // error and not pass for an empty result.
  const auto regex = MakePcre2RegexEngine()->Compile(u"<li>(a|b)*</li>");
  EXPECT_THAT([&] { regex->Execute(text); },
              ThrowsScriptError(kInvalidProcedureCall, HasSubstr("<li>(a|b)*</li>"))
                  .Where("RegExp.Execute"));
}

TEST(Pcre2RegexTest, SharesCompiledPatternsBetweenCallsAndThreads) {
  const auto engine = MakePcre2RegexEngine();
  const auto first = engine->Compile(uR"(<([\s\S]*?)>)");
  // Pointers are compared, not behaviour: equal pattern text must give back the same compiled
  // object. The next pattern differs only by one question mark and must get its own.
  EXPECT_EQ(engine->Compile(uR"(<([\s\S]*?)>)"), first);
  EXPECT_NE(engine->Compile(uR"(<([\s\S]*)>)"), first);

  // Each thread matches with its own JIT stack; the results must not mix.
  std::vector<std::thread> threads;
  // Sized before any thread starts and not resized afterwards. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<size_t> counts(4);
  for (size_t t = 0; t < counts.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The engine and the counts are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&engine, &counts, t] {
      std::u16string text;
      for (size_t i = 0; i < 1000 * (t + 1); ++i) text += u"<b>x</b>";
      for (int round = 0; round < 20; ++round) {
        counts[t] = engine->Compile(uR"(<([\s\S]*?)>)")->Execute(text).size();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each repeated piece holds two tags, so thread 0 expects 2000 matches and thread 3 expects
  // 8000. The totals differ so that a result from another thread would show.
  for (size_t t = 0; t < counts.size(); ++t) EXPECT_EQ(counts[t], 2000 * (t + 1));
}

}  // namespace
}  // namespace vantiquery
