/*
 * Compares terminal text made from library HTML with the exact bytes expected. TerminalLines
 * applies the basic rules, and TerminalText adds a closing line end and, when colour is on,
 * highlights the keyword's words.
 */
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiquery {
namespace {

// The rules every command shows library HTML by, inline: nothing is added at the end.
TEST(TerminalTextTest, TheRules) {
  // Zero, the surrogate D800, numbers past Unicode's last code point, 10FFFF, and references
  // without digits or a semicolon stay as written. Only the control character itself is dropped,
  // so the [31m after an escape remains as plain text.
  const struct {
    const char* what;
    std::u16string html;
    std::string shown;
  } cases[] = {
      {"breaks are line ends", u"one<br>two<br>", "one\ntwo\n"},
      {"the named references", u"&amp; &lt;a&gt; &quot;b&quot; &apos;c&apos; A&nbsp;B",
       "& <a> \"b\" 'c' A B"},
      {"numeric references", u"&#20013;&#x6587;&#X6587; &#39;&#x20000;", "中文文 '𠀀"},
      {"other references stay", u"&copy; &#0; &#xD800; &#123456789; &#12 &#x; &",
       "&copy; &#0; &#xD800; &#123456789; &#12 &#x; &"},
      {"a reference is decoded once", u"&amp;lt; &amp;amp;", "&lt; &amp;"},
      {"a decoded break is no line end", u"&lt;br&gt;", "<br>"},
      {"tab and line end stay", u"a\tb\nc", "a\tb\nc"},
      {"C0 controls and DEL go", u"red\x1b[31m\x07\r text\x7f", "red[31m text"},
      {"C1 controls go", u"a\u0085b\u009b31mc", "ab31mc"},
      {"controls written as references go", u"a&#27;[0m&#x9B;&#127;b", "a[0mb"},
      {"nothing", u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalLines(c.html), c.shown);
  }
}

// A snapshot's text: the same rules, a line end at the end, and the words highlighted on a
// terminal.
TEST(TerminalTextTest, ASnapshotText) {
  // The keyword is split at spaces and matched without regard to case, so "apple  PIE" marks both
  // Apple and pie in the page's own spelling. Were sea tried before seaside, only part of the word
  // would be coloured. The closing line end is added only where the text has none.
  const struct {
    const char* what;
    std::u16string text;
    std::u16string keyword;
    bool color;
    std::string shown;
  } cases[] = {
      {"breaks are line ends", u"one<br>two", u"", false, "one\ntwo\n"},
      {"references are decoded", u"A&nbsp;B &amp; &lt;C&gt; &#20013;&#x6587; &copy;", u"", false,
       "A B & <C> 中文 &copy;\n"},
      {"the page's escape sequences are dropped", u"red\x1b[31m text&#27;[0m\x07", u"", false,
       "red[31m text[0m\n"},
      {"words are highlighted on a terminal", u"An Apple pie", u"apple  PIE", true,
       "An \x1b[30;103mApple\x1b[0m \x1b[30;103mpie\x1b[0m\n"},
      {"the longest word first", u"seaside", u"sea seaside", true, "\x1b[30;103mseaside\x1b[0m\n"},
      {"no colours elsewhere", u"An Apple", u"apple", false, "An Apple\n"},
      {"no second line end", u"one<br>", u"", false, "one\n"},
      {"an empty text is a line end", u"", u"", false, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalText(c.text, c.keyword, c.color), c.shown);
  }
}

}  // namespace
}  // namespace vantiquery
