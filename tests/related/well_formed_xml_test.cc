#include "src/related/well_formed_xml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/frame/text.h"
#include "tests/related/strict_xml.h"
#include "tests/snapshot/random_text.h"

namespace vantiquery {
namespace {

TEST(WellFormedXmlTest, CasesOfElementContent) {
  const struct {
    std::u16string text;
    bool well_formed;
  } cases[] = {
      {u"", true},
      {u"plain words 中文", true},
      {u"<b>bold</b> rest", true},
      {u"a<br/>b", true},
      {u"<a href='x' title=\"y\">t</a>", true},
      {u"&lt;&gt;&amp;&apos;&quot;&#20013;&#x6587;", true},
      {u"<!-- note -->x", true},
      {u"<?pi data?>x", true},
      {u"<![CDATA[<not markup>]]>", true},
      {u"a > b", true},
      {u"tom & jerry", false},
      {u"a < b", false},
      {u"&nbsp;", false},
      {u"&#0;", false},
      {u"&#xD800;", false},
      {u"&#1114112;", false},
      {u"<b>unclosed", false},
      {u"</b>", false},
      {u"<b><i></b></i>", false},
      {u"<a x='1' x='2'/>", false},
      {u"<a x=1/>", false},
      {u"<a x='<'/>", false},
      {u"<a x='&'/>", false},
      {u"<p:b>x</p:b>", false},
      {u"<b xmlns='urn:x'>x</b>", false},
      {u"<!-- a -- b -->", false},
      {u"<!--->", false},
      {u"<?xml version='1.0'?>", false},
      {u"<?XmL x?>", false},
      {u"]]>", false},
      {u"<1b>x</1b>", false},
      {u"a\u0001b", false},
      {u"a\uFFFEb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(IsWellFormedXmlContent(c.text), c.well_formed);
    // The strict reader agrees wherever the check does not refuse more than XML does.
    if (c.text.find(u':') == std::u16string::npos &&
        c.text.find(u"xmlns") == std::u16string::npos && !HasXmlForbiddenUnits(c.text)) {
      EXPECT_EQ(StrictReaderTakesAsContent(c.text), c.well_formed);
    }
  }
}

TEST(WellFormedXmlTest, AgreesWithAStrictReader) {
  constexpr std::u16string_view kFragments[] = {
      u"<",      u">",      u"/",      u"</",     u"/>",         u"b",     u"i",
      u"a",      u"x",      u"中",     u"1",      u"-",          u".",     u"_",
      u"<b>",    u"</b>",   u"<i>",    u"</i>",   u" ",          u"\t",    u"\n",
      u"=",      u"'",      u"\"",     u"&",      u";",          u"#",     u"#x",
      u"amp",    u"lt",     u"nbsp",   u"20",     u"D800",       u"<!--",  u"-->",
      u"--",     u"<?",     u"?>",     u"xml",    u"<![CDATA[",  u"]]>",   u"]",
      u"\u00B7", u"\u0300", u"\u0001", u"\uFFFF", u"\U0001F600", u"xmlns", u":"};
  std::mt19937 random(3);
  for (int n = 0; n < 20000; ++n) {
    const std::u16string text = WithoutXmlForbiddenUnits(RandomText(random, kFragments, 16));
    const bool checked = IsWellFormedXmlContent(text);
    const bool strict = StrictReaderTakesAsContent(text);
    // What the check keeps as it is must always read; it may refuse more, but only for
    // prefixed names and namespace declarations.
    if (checked && !strict) {
      ADD_FAILURE() << "kept but unreadable: " << Utf16ToUtf8(text);
      return;
    }
    if (!checked && strict && text.find(u':') == std::u16string::npos &&
        text.find(u"xmlns") == std::u16string::npos) {
      ADD_FAILURE() << "readable but refused: " << Utf16ToUtf8(text);
      return;
    }
  }
}

// Every character a name may hold by the check is one the strict reader takes there, at
// the start of a name and after its first letter.
TEST(WellFormedXmlTest, NamesHoldOnlyWhatEveryReaderTakes) {
  for (char32_t c = 0x80; c <= 0x10FFFF; c = c == 0xFFFF ? 0x10000 : c + 0x1) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c > 0xFFFF && c % 0x100 != 0) continue;  // a sample of the other planes
    std::u16string character;
    AppendUtf16(character, c);
    for (const std::u16string& text :
         {u"<" + character + u"/>", u"<a" + character + u"/>", u"<a " + character + u"='1'/>"}) {
      if (IsWellFormedXmlContent(text) && !StrictReaderTakesAsContent(text)) {
        ADD_FAILURE() << "kept but unreadable: U+" << std::hex << static_cast<uint32_t>(c);
        return;
      }
    }
  }
  // A word of the harvest whose element name holds U+FFFD (a byte its page's charset did
  // not define) is escaped, not kept as markup.
  EXPECT_FALSE(IsWellFormedXmlContent(u"<b\uFFFDb/>"));
  EXPECT_TRUE(IsWellFormedXmlContent(u"<中文 属性='1'>词</中文>"));
}

}  // namespace
}  // namespace vantiquery
