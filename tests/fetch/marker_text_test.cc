#include "src/fetch/marker_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/pattern_references.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

TEST(GetTextTest, Cuts) {
  const struct {
    std::u16string html, start, end, filter, sn;
    std::optional<std::u16string> expected;
  } cases[] = {
      {u"<a>x</a>", u"<a>", u"</a>", u"", u"1", u"x"},
      {u"<b> hello </b>", u"<b>", u"</b>", u"", u"1", u" hello"},
      {u"<li id=3>Foo</li>", u"<li id=<[SN]>>", u"</li>", u"", u"3", u"Foo"},
      {u"<li id=3>Foo</li>", u"<li id=<[SN]>>", u"</li>", u"", u"4", std::nullopt},
      {u"<td>Foo</td>", u"<td>", u"<", u"", u"1", u""},  // end found at the start marker
      {u"<a>x</a>", u"<a>", u"", u"", u"1", u""},        // empty end marker
      {u"ab<a>x", u"", u"<a>", u"", u"1", u"ab"},        // empty start marker
      {u"<h3>2.Big News AD</h3>", u"<h3>", u"</h3>", u"Ad,<[SN]>.", u"2", u"big news "},
      {u"<p><p>x<p>y</q>", u"<p>", u"</q>", u"", u"1", u"xy"},  // every start marker removed
      {u"", u"", u"", u"", u"1", std::nullopt},                 // an empty page holds no marker
      {u"<a>x</a>", u"<b>", u"</a>", u"", u"1", std::nullopt},
      {u"<a>x</a>", u"<a>", u"</b>", u"", u"1", std::nullopt},
      {u"<a>\tx \n</a>", u"<a>", u"</a>", u"", u"1", u"\tx \n"},  // only spaces are trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.html));
    EXPECT_EQ(GetText(c.html, c.start, c.end, c.filter, c.sn), c.expected);
  }
}

TEST(GetTextTest, EndMarkerOnlyBeforeTheStartIsAnError) {
  EXPECT_THAT([] { GetText(u"</b><b>Foo", u"<b>", u"</b>", u"", u"1"); },
              ThrowsScriptError(kInvalidProcedureCall));
}

TEST(DefinedFiltrationTest, LowersAndRemoves) {
  EXPECT_EQ(DefinedFiltration(u"ABC", u""), u"ABC");
  EXPECT_EQ(DefinedFiltration(u"ABC", u"x"), u"abc");
  EXPECT_EQ(DefinedFiltration(u"a,B,c", u"a,,b"), u",,c");
  EXPECT_EQ(DefinedFiltration(u"XXxX", u"xx"), u"");
  EXPECT_EQ(DefinedFiltration(u"Tom AD ad", u" AD"), u"tom");
}

TEST(FiltrationHtmlCodeTest, RemovesBreaksTagsEntitiesAndControls) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"<b>Tom&amp;Jerry</b>\r\n", u"TomJerry"},
      {u"a<br>b", u"ab"},
      {u"A&nbsp;B", u"AB"},
      {u"&lt;b&gt;", u"b"},
      {u"&#169;", u"#169;"},
      {u"a < b", u"a < b"},  // no ">" after it
      {u"a<x\ny>b", u"ab"},  // the line break goes first, the tag then spans it
      {u"x&", u"x"},         // a lone "&" goes in the last step
      {u"a\tb\x0b"
       u"c\x0c"
       u"d\x1c"
       u"e",
       u"abcde"},
      {u"<<a>>", u">"},
      {u"中文<em>软件包</em>", u"中文软件包"},
      {u"&_x;y", u"y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.in));
    EXPECT_EQ(FiltrationHtmlCode(c.in), c.out);
  }
}

TEST(FormatXMLCodeTest, EscapesInOrder) {
  EXPECT_EQ(FormatXMLCode(u"a<b & 'c'"), u"a&amp;lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(FormatXMLCode(u"<>&'\""), u"&amp;lt;&amp;gt;&amp;&apos;&quot;");
  EXPECT_EQ(FormatXMLCode(u"中文"), u"中文");
}

// The script-level methods: empty values, null arguments, the by-reference argument.
TEST(TextMethodsTest, ScriptValuesNullsAndByReference) {
  TestHost host;
  auto download = host.Create(u"Vantiquery.Download", false);
  const auto call = [&](std::u16string_view method, std::vector<ScriptValue> args) {
    return TestHost::Call(*download, method, std::move(args));
  };
  const auto calling = [&](std::u16string_view method, std::vector<ScriptValue> args) {
    return [&call, method, args] { call(method, args); };
  };
  EXPECT_TRUE(call(u"GetText", {ScriptValue(u"<a>x"), ScriptValue(u"<b>"), ScriptValue(u"x"),
                                ScriptValue(u""), ScriptValue(1)})
                  .is_empty());
  EXPECT_EQ(call(u"GetText", {ScriptValue(u"<a>X</a>"), ScriptValue(u"<a>"), ScriptValue(u"</a>"),
                              ScriptValue::Null(), ScriptValue(1)})
                .text(),
            u"X");  // a null filter list is no filter list
  EXPECT_THAT(calling(u"GetText", {ScriptValue::Null(), ScriptValue(u"<a>"), ScriptValue(u"</a>"),
                                   ScriptValue(u""), ScriptValue(1)}),
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_THAT(calling(u"GetText", {ScriptValue(u"x"), ScriptValue::Null(), ScriptValue(u"</a>"),
                                   ScriptValue(u""), ScriptValue(1)}),
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_THAT(calling(u"GetText", {ScriptValue(u"</b><b>Foo"), ScriptValue(u"<b>"),
                                   ScriptValue(u"</b>"), ScriptValue(u""), ScriptValue(1)}),
              ThrowsScriptError(kInvalidProcedureCall));

  EXPECT_TRUE(call(u"DefinedFiltration", {ScriptValue(u""), ScriptValue(u"a")}).is_empty());
  EXPECT_THAT(calling(u"DefinedFiltration", {ScriptValue(u"x"), ScriptValue::Null()}),
              ThrowsScriptError(kInvalidUseOfNull));
  EXPECT_THAT(calling(u"DefinedFiltration", {ScriptValue::Null(), ScriptValue(u"a")}),
              ThrowsScriptError(kInvalidUseOfNull));

  std::vector<ScriptValue> args = {ScriptValue(u"<b>A</b>")};
  EXPECT_EQ(download->InvokeByName(u"FiltrationHtmlCode", args).text(), u"A");
  EXPECT_EQ(args[0].text(), u"A");  // the caller's variable changed too
  args = {ScriptValue(u"")};
  EXPECT_TRUE(download->InvokeByName(u"FiltrationHtmlCode", args).is_empty());
  EXPECT_EQ(args[0].text(), u"");

  EXPECT_TRUE(call(u"FormatXMLCode", {ScriptValue()}).is_empty());
  EXPECT_THAT(calling(u"FormatXMLCode", {ScriptValue::Null()}),
              ThrowsScriptError(kInvalidUseOfNull));
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

// Random text from the pieces that matter to the cleaning and the filters.
std::u16string RandomText(std::mt19937& random, size_t pieces,
                          const std::vector<std::u16string>& alphabet) {
  std::u16string text;
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (size_t i = 0; i < pieces; ++i) text += alphabet[pick(random)];
  return text;
}

// The cleaning is a hand-written scan; it must give what the three patterns and the
// removals it stands for give, including on pages full of unclosed "<".
TEST(FiltrationHtmlCodeTest, AgreesWithItsPatterns) {
  const std::vector<std::u16string> alphabet = {
      u"<",  u">",  u"&",  u";",    u"a",    u"Z",  u"_",   u"9",     u"#",     u" ",
      u"\r", u"\n", u"\t", u"\x1C", u"\x0B", u"中", u"<b>", u"&amp;", u"&#169;"};
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string text = RandomText(random, round % 40, alphabet);
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(FiltrationHtmlCode(text), FiltrationHtmlCodeByPatterns(text));
  }
  std::u16string unclosed(200000, u'<');
  unclosed += u"x>y";
  EXPECT_EQ(FiltrationHtmlCode(unclosed), u"y");
  EXPECT_EQ(FiltrationHtmlCode(u"a>b" + std::u16string(100000, u'<') + u"c"),
            u"a>b" + std::u16string(100000, u'<') + u"c");
}

// The filter that spares searching for absent entries must not change a result: compared
// with removing entry after entry by plain search, on texts and lists large enough that it
// is used, with entries that occur, that only appear once an earlier entry is removed, and
// that never occur.
TEST(DefinedFiltrationTest, ManyEntriesGiveWhatEntryAfterEntryGives) {
  const std::vector<std::u16string> alphabet = {u"a", u"B",  u"c",  u"中", u"文",
                                                u" ", u"ab", u"AB", u"x"};
  std::mt19937 random(42);
  for (int round = 0; round < 60; ++round) {
    const std::u16string text = RandomText(random, 2000, alphabet);
    std::u16string list;
    for (int entry = 0; entry < 40; ++entry) {
      if (entry > 0) list += u',';
      list += RandomText(random, 1 + entry % 4, alphabet);
    }
    SCOPED_TRACE(Utf16ToUtf8(list));
    EXPECT_EQ(DefinedFiltration(text, list), DefinedFiltrationEntryAfterEntry(text, list));
  }
  // Removing "b" joins "a" and "c" into an entry that comes later.
  EXPECT_EQ(DefinedFiltration(std::u16string(20000, u'z') + u"aBc", u"b,ac"),
            std::u16string(20000, u'z'));
}

}  // namespace
}  // namespace vantiquery
