// The plain text of an HTML page, with the page's line structure kept as "<br>" breaks.
//
// ContentText applies nine steps in order, each to the result of the one before. Each
// step gives exactly what its pattern gives when every match is replaced (global
// matching, ASCII letters compared without case, \s the ASCII white space HT LF VT FF
// CR and space, \w the units A-Z a-z 0-9 and "_", every UTF-16 unit one character):
//
//   1 "<!--([\s\S]*?)-->"                                       removed
//   2 "/\*([\s\S]*?)\*/"                                        removed
//   3 "<\s*script([\s\S]*?)>([\s\S]*?)<\s*/\s*script\s*>"       removed
//   4 the same for style                                        removed
//   5 the same for select                                       removed
//   6 "on[\w]*\s*=\s*["]([\s\S]*?)["]"                          removed
//   7 "<([\s\S]*?)>"                                            removed
//   8 "[\r\n]{1,128}"                                           "<br>"
//   9 "\s*<br>\s*<br>\s*"                                       removed
//
// but each step is one linear scan of its input, whatever the page holds: where a
// pattern would search to the end of the text for an ending that is not there (a
// "<script" or "<!--" never closed), no later start can find one either, so the scan
// stops there instead of trying again from every later start.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_SRC_SNAPSHOT_CONTENT_TEXT_H_
#define VANTIQUERY_SRC_SNAPSHOT_CONTENT_TEXT_H_

#include <string>
#include <string_view>

namespace vantiquery {

// The break that step 8 writes for each run of line ends.
inline constexpr std::u16string_view kLineBreakTag = u"<br>";

// The nine steps; an empty `html` gives the empty text.
std::u16string ContentText(std::u16string_view html);

// The steps one by one, for the benchmarks and for tests that compare each step with its
// pattern. Each takes its input by value and gives it back as it is when nothing
// matches, so a chain of steps copies the text only where it changes.

// Step 1: "<!--" up to the nearest "-->" after it.
std::u16string RemoveMarkupComments(std::u16string text);
// Step 2: "/*" up to the nearest "*/" after it, wherever it stands (text included).
std::u16string RemoveBlockComments(std::u16string text);
// Steps 3 to 5: "<", white space, `name`, up to the nearest ">", then up to the nearest
// closing tag "<", white space, "/", white space, `name`, white space, ">".
// REQUIRES: `name` is made of lower-case ASCII letters.
std::u16string RemoveElements(std::u16string text, std::u16string_view name);
// Step 6: "on", word characters, white space, "=", white space and a double-quoted
// value, in tags and text alike.
std::u16string RemoveDoubleQuotedEventAttributes(std::u16string text);
// Step 7: "<" up to the nearest ">".
std::u16string RemoveTags(std::u16string text);
// Step 8: each run of CR and LF becomes one "<br>" per 128 units and one for the rest.
std::u16string LineEndsToBreaks(std::u16string text);
// Step 9: two breaks with only white space between them, with the white space around
// them, removed; the scan goes on after the pair, so of three such breaks the third stays.
std::u16string RemoveBreakPairs(std::u16string text);

// A ContentText result in the form Browse writes it: every "<" that does not begin a
// "<br>" break becomes "&lt;". Such a "<" had no ">" after it in the page, so step 7
// kept it; the ">" of a later break would otherwise close it into a tag that carries
// whatever attributes the page put after it.
std::u16string EscapeStrayTagOpenings(std::u16string text);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_CONTENT_TEXT_H_
