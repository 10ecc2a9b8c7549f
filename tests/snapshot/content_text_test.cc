/*
 * Holds the hand-written scans that turn a page's markup into plain text against the regular
 * expressions they stand for. A table pairs each scan with its pattern, so the first test compares
 * them one by one on random texts, and the second compares the whole chain of steps. The remaining
 * tests pin literal results, feed large texts that make a restarted search slow, and check the
 * escaping of the finished text. The generators start from constant seeds.
 */
#include "src/snapshot/content_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/pattern_references.h"
#include "tests/snapshot/random_text.h"

namespace vantiquery {
namespace {

// The nine steps as patterns, in order, and the scan that stands for each.
struct Step {
  const char* name;
  std::u16string_view pattern;
  std::u16string_view replacement;
  // Takes its string by value, so the caller's text is still intact for the failure message after
  // the scan has run.
  std::function<std::u16string(std::u16string)> scan;
  // A few fragments that make up the step's matches and near misses, so that random
  // texts of them hit its corners often.
  std::vector<std::u16string_view> focus;
};

// Row i has to use entry i of kContentTextPatterns for both pattern and replacement, beside the
// scan for that step; a mixed-up index would compare a scan with another step's pattern.
const std::vector<Step>& Steps() {
  // The long piece in the line-end row lets a text pass that step's limit of 128 units, which
  // sixty pieces of one unit each could not. Broken pieces such as "scrip" and "t" join by chance
  // into whole matches or just miss them.
  static const std::vector<Step> steps = {
      {"markup comments",
       kContentTextPatterns[0].pattern,
       kContentTextPatterns[0].replacement,
       RemoveMarkupComments,
       {u"<!--", u"-->", u"<!-", u"-", u">", u"<", u"!", u"x"}},
      {"block comments",
       kContentTextPatterns[1].pattern,
       kContentTextPatterns[1].replacement,
       RemoveBlockComments,
       {u"/*", u"*/", u"/", u"*", u"x"}},
      {"script",
       kContentTextPatterns[2].pattern,
       kContentTextPatterns[2].replacement,
       [](std::u16string text) { return RemoveElements(std::move(text), u"script"); },
       {u"<", u">", u"/", u" ", u"\t", u"script", u"SCRIPT", u"scrip", u"t", u"x"}},
      {"style",
       kContentTextPatterns[3].pattern,
       kContentTextPatterns[3].replacement,
       [](std::u16string text) { return RemoveElements(std::move(text), u"style"); },
       {u"<", u">", u"/", u"\n", u"style", u"StYlE", u"styl", u"x"}},
      {"select",
       kContentTextPatterns[4].pattern,
       kContentTextPatterns[4].replacement,
       [](std::u16string text) { return RemoveElements(std::move(text), u"select"); },
       {u"<", u">", u"/", u" ", u"select", u"SELECT", u"x"}},
      {"event attributes",
       kContentTextPatterns[5].pattern,
       kContentTextPatterns[5].replacement,
       RemoveDoubleQuotedEventAttributes,
       {u"on", u"ON", u"o", u"n", u"x", u"_", u"1", u"=", u" ", u"\"", u"\v", u"-"}},
      {"tags",
       kContentTextPatterns[6].pattern,
       kContentTextPatterns[6].replacement,
       RemoveTags,
       {u"<", u">", u"x", u"\n"}},
      {"line ends",
       kContentTextPatterns[7].pattern,
       kContentTextPatterns[7].replacement,
       LineEndsToBreaks,
       {u"\r", u"\n", u"x", u"\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"}},
      {"break pairs",
       kContentTextPatterns[8].pattern,
       kContentTextPatterns[8].replacement,
       RemoveBreakPairs,
       {u"<br>", u"<BR>", u" ", u"\t", u"\r", u"x", u"<", u"br>", u"<b"}},
  };
  return steps;
}

// The fragments that decide what the patterns match: every opening and closing form
// with odd spacing and case, quotes, white space the patterns count and some they do
// not, letters that Unicode (but not the patterns) folds to ASCII, and ordinary text.
constexpr std::u16string_view kFragments[] = {u"<",
                                              u">",
                                              u"<!--",
                                              u"-->",
                                              u"--",
                                              u"-",
                                              u"!",
                                              u"<!-",
                                              u"/*",
                                              u"*/",
                                              u"*",
                                              u"/",
                                              u"<script",
                                              u"< script",
                                              u"<SCRIPT",
                                              u"<ScRiPt\t",
                                              u"<scripts",
                                              u"</script>",
                                              u"< / script >",
                                              u"</SCRIPT\n>",
                                              u"</script",
                                              u"</ script x>",
                                              u"<style>",
                                              u"</style >",
                                              u"< STYLE",
                                              u"<select",
                                              u"</select>",
                                              u"< /select>",
                                              u"</ selECT\r>",
                                              u"on",
                                              u"ON",
                                              u"o",
                                              u"n",
                                              u"onclick",
                                              u"onmouseover",
                                              u"oN_x1",
                                              u"con",
                                              u"=",
                                              u" = ",
                                              u"\"",
                                              u"'",
                                              u"\"a>b\"",
                                              u"x",
                                              u"a",
                                              u"中文",
                                              u" ",
                                              u"  ",
                                              u"\t",
                                              u"\v",
                                              u"\f",
                                              u"\r",
                                              u"\n",
                                              u"\r\n",
                                              u"<br>",
                                              u"<BR>",
                                              u"<Br>",
                                              u"< br>",
                                              u"<br >",
                                              u"br>",
                                              u"<b",
                                              u"r>",
                                              u"\u0085",
                                              u"\u00A0",
                                              u"\u3000",
                                              u"\u017F",
                                              u"\u212A",
                                              u"\u0131",
                                              u"_",
                                              u"9",
                                              u"&nbsp;"};

// Even rounds draw up to 40 pieces from the shared fragments, odd rounds up to 60 from the step's
// own. Half of the 8000 texts per step are thus mixed markup, and half crowd around the one
// pattern.
TEST(ContentTextTest, EachStepGivesWhatItsPatternGives) {
  static const std::shared_ptr<const RegexEngine> engine = MakePcre2RegexEngine();
  // One generator runs through all the steps, so a step's texts depend on every draw before it.
  // Adding a fragment or reordering the rows gives the later steps other texts.
  std::mt19937 random(20261216);
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.name);
    const std::shared_ptr<const Regex> pattern = engine->Compile(step.pattern);
    for (int n = 0; n < 8000; ++n) {
      const std::u16string text =
          n % 2 == 0 ? RandomText(random, kFragments, 40) : RandomText(random, step.focus, 60);
      const std::u16string expected = pattern->Replace(text, step.replacement);
      const std::u16string actual = step.scan(text);
      if (actual != expected) {
        ADD_FAILURE() << "input: " << Utf16ToUtf8(text) << "\nscan:    " << Utf16ToUtf8(actual)
                      << "\npattern: " << Utf16ToUtf8(expected);
        // Leaves only the loop over texts: one mismatch per step is reported, and the remaining
        // steps still run.
        break;
      }
    }
  }
}

// Comparing single steps does not cover what one step hands to the next: a removal can bring
// together pieces that stood apart, such as "<scr" and "ipt>" around a comment.
TEST(ContentTextTest, NineStepsGiveWhatThePatternsGive) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> run_kind(0, 9);
  // Runs of line ends around the 128-unit limit of step 8, between random pieces.
  constexpr size_t kRunLengths[] = {1, 2, 127, 128, 129, 255, 256, 257, 300};
  // Draws an index, and both ends of the range can come up, hence the minus one. The lengths lie
  // on either side of a change in the result: 128 line ends make one break, 129 make two, which go
  // as a pair, and 257 make three, of which one stays.
  std::uniform_int_distribution<size_t> run_length(0, std::size(kRunLengths) - 1);
  for (int n = 0; n < 6000; ++n) {
    std::u16string html = RandomText(random, kFragments, 60);
    // About four texts in ten get a run. A line end in the neighbouring pieces can make it longer
    // than the length drawn.
    if (run_kind(random) < 4) {
      html += LineEndRun(random, kRunLengths[run_length(random)]);
      html += RandomText(random, kFragments, 20);
    }
    const std::u16string expected = ContentTextByPatterns(html);
    const std::u16string actual = ContentText(html);
    if (actual != expected) {
      ADD_FAILURE() << "input: " << Utf16ToUtf8(html) << "\nscan:     " << Utf16ToUtf8(actual)
                    << "\npatterns: " << Utf16ToUtf8(expected);
      break;
    }
  }
}

// Each row holds both the scan and the patterns to a stated result, so a mistake the two share
// would still show. The order of the steps matters: in the onclick row, removing tags first would
// end the tag at the > inside the value and leave y" href=z>link behind.
TEST(ContentTextTest, CasesOfThePageText) {
  // Tags are gone before line ends become breaks, so the breaks in these results come from line
  // ends. 300 of them split into 128, 128 and 44; the first two breaks go as a pair and the third
  // stays.
  const struct {
    const char* what;
    // Owning strings, because some rows are put together at run time and a view would outlive the
    // temporary it points at.
    std::u16string html;
    std::u16string text;
  } cases[] = {
      {"one line end joins two lines with a break", u"one\ntwo", u"one<br>two"},
      {"two line ends are one break", u"one\r\ntwo", u"one<br>two"},
      {"three line ends are one break", u"one\r\n\ntwo", u"one<br>two"},
      {"a line of spaces between two line ends joins the lines", u"one\n   \ntwo", u"onetwo"},
      {"200 line ends give two breaks, which go", u"one" + std::u16string(200, u'\n') + u"two",
       u"onetwo"},
      {"300 line ends give three breaks, of which one stays",
       u"one" + std::u16string(300, u'\n') + u"two", u"one<br>two"},
      {"a page's own break is a tag like another", u"a<br>b", u"ab"},
      {"an unclosed script loses only its tag", u"<script>var x = 1;", u"var x = 1;"},
      {"a closed script goes with its content", u"a<script type=x>if (a < b) {}</script >b", u"ab"},
      {"style and select go with their content",
       u"a<style>p{}</style>b<select><option>1</option></select>c", u"abc"},
      {"an event value holding > goes before the tag", u"<a onclick=\"x>y\" href=z>link</a>",
       u"link"},
      {"text in the shape of an event attribute goes too", u"Common = \"sense\" wins",
       u"Comm wins"},
      {"a block comment in body text goes", u"ls /usr/* and */tmp", u"ls /usrtmp"},
      {"a lone < removes everything to the next >", u"1 < 2 and 3 > 2", u"1  2"},
      {"a < with no > after it stays", u"1 < 2", u"1 < 2"},
      {"markup on one line gives the empty text", u"<html><body><p></p></body></html>", u""},
      {"the same markup on a few lines gives one break", u"<html>\n<body>\n<p></p></body></html>",
       u"<br>"},
      {"a line of spaces stays", u"   ", u"   "},
      {"references and runs of spaces stay", u"A&nbsp;B  &amp;", u"A&nbsp;B  &amp;"},
      {"three breaks with white space: the first two go", u"a\n \n \nb", u"a<br>b"},
      {"comments go first", u"a<!-- <script> -->b", u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ContentText(c.html), c.text);
    EXPECT_EQ(ContentTextByPatterns(c.html), c.text);
  }
  EXPECT_EQ(ContentText(u""), u"");
}

// No clock is read: a scan that restarts its search shows up as a test that takes far too long.
// With "<script>" the page has 1.6 million units, and 200,000 searches to its end would look at
// about 160 billion.
TEST(ContentTextTest, HostilePagesAreScannedOnce) {
  // Each of these makes a search from every start run to the end of the text; done once
  // per start they would take hours over these sizes, not a moment.
  constexpr size_t kCopies = 200'000;
  const struct {
    const char* what;
    std::u16string_view piece;
  } cases[] = {
      {"opening scripts that never close", u"<script>"},
      {"comment openings that never close", u"<!--"},
      {"block comment openings", u"/*"},
      {"< without >", u"<"},
      {"event names without a value", u"onon"},
      {"event values never closed", u"on=\""},
      {"breaks with no second", u"<br>x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string html;
    for (size_t n = 0; n < kCopies; ++n) html += c.piece;
    const std::u16string text = ContentText(html);
    // Only the length is checked, with room for four units of growth; the exact text is not
    // compared.
    EXPECT_LE(text.size(), html.size() + 4);
  }
  // A "<script" whose closing tag never comes keeps the rest as it is.
  std::u16string html = u"<script>x";
  // Every copy adds another opening tag and two near misses of a closing one: "</scrip" lacks its
  // last letter, and "< /" is followed by the next copy's "<" or the end of the text.
  for (size_t n = 0; n < kCopies; ++n) html += u"</scrip <script> < /";
  EXPECT_EQ(RemoveElements(html, u"script"), html);
}

// A '<' with no '>' after it survives the removal of tags, but a break put in later for a line end
// brings a '>' that would close it. In the img row everything through <br> would read as one tag,
// so the first '<' becomes &lt; and the break keeps its own.
TEST(ContentTextTest, StrayTagOpeningsAreEscapedAndBreaksKept) {
  const struct {
    std::u16string text;
    std::u16string escaped;
  } cases[] = {
      {u"a<br>b", u"a<br>b"},
      {u"<img src=x onerror=alert(1)//<br>b", u"&lt;img src=x onerror=alert(1)//<br>b"},
      {u"1 < 2", u"1 &lt; 2"},
      {u"<<br>", u"&lt;<br>"},
      {u"<br", u"&lt;br"},
      {u"plain", u"plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(EscapeStrayTagOpenings(c.text), c.escaped);
  }
  // Whatever ContentText leaves, only its own breaks open a tag afterwards.
  std::mt19937 random(11);
  for (int n = 0; n < 2000; ++n) {
    const std::u16string text =
        EscapeStrayTagOpenings(ContentText(RandomText(random, kFragments, 40)));
    // Near the end of the text substr returns fewer than four units, so a cut-off "<br" fails the
    // comparison too.
    for (size_t at = text.find(u'<'); at != std::u16string::npos; at = text.find(u'<', at + 1)) {
      ASSERT_EQ(text.substr(at, 4), u"<br>") << Utf16ToUtf8(text);
    }
  }
}

}  // namespace
}  // namespace vantiquery
