// Text the library wrote as HTML (a snapshot's ContentText, a search item, what the
// engine and keyword tests write into their page), made fit for a terminal.
//
// One set of rules serves every command that prints such text:
//   - "<br>" breaks become line ends;
//   - the references &amp; &lt; &gt; &quot; &apos; &nbsp; and &#N; / &#xH; are decoded
//     (any other reference, and one naming no character, stays as written);
//   - control characters other than tab and line end are dropped, C0, DEL and C1 alike,
//     whether written plainly or as a reference, so nothing a fetched page holds can
//     drive the terminal.
// A reference is decoded after the breaks are found, so "&lt;br&gt;" shows as "<br>".
//
// Thread-safety: the functions keep no state; safe from any thread.

#ifndef VANTIQUERY_CLI_TERMINAL_TEXT_H_
#define VANTIQUERY_CLI_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace vantiquery {

// `html` by the rules above, in UTF-8, with no line end added: fit to stand inline, as
// the parts of a search item's lines do.
std::string TerminalLines(std::u16string_view html);

// A whole snapshot text: TerminalLines of `content_text` ending in a line end (one is
// added when it has none). With `color`, every occurrence of a word of `keyword` (split
// at spaces; ASCII letters compared without case, the longest word first) stands in black
// on yellow; without it, or with no word, the text carries no escape sequence at all.
std::string TerminalText(std::u16string_view content_text, std::u16string_view keyword, bool color);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_TERMINAL_TEXT_H_
