// `vantiquery snapshot`: an outside page as the site's snapshot shows it, from the shell.
//
//   vantiquery snapshot URL [--keyword W] [--charset C] [--html]
//
// The page is fetched and reduced by a Vantiquery.Browse object on a page of the
// command's own. With --html the output is what Browse writes into the site's page (the
// text with "<br>" breaks and the words marked, or the fixed failure message). Without
// it, the text is made for a terminal: one line per break, character references
// decoded, control characters (the page's escape sequences among them) dropped, and the
// words highlighted when the output is a terminal. --charset is the name used when
// neither the response nor the page names one (default utf-8).

#ifndef VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_
#define VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "src/frame/class_registry.h"

namespace vantiquery {

struct SnapshotOptions {
  std::u16string url;
  std::u16string keyword;
  std::u16string charset = u"utf-8";
  bool html = false;
};

// The options, or an error message saying what is wrong with the words.
struct ParsedSnapshot {
  std::optional<SnapshotOptions> options;
  std::string error;
};

// Reads the words that follow "snapshot".
ParsedSnapshot ParseSnapshotArguments(std::span<const std::string> words);

// Shows the page on `out` (highlighting words with terminal colours when `color`); a
// page that cannot be fetched or holds no text gives the fixed message on `err`.
// Returns the exit status: 0, or 1 when there was no text or the call failed.
int RunSnapshot(const SnapshotOptions& options, std::shared_ptr<const ClassRegistry> registry,
                std::ostream& out, std::ostream& err, bool color);

// A ContentText result for a terminal, in UTF-8: "<br>" breaks as line ends, the
// references &amp; &lt; &gt; &quot; &apos; &nbsp; and &#N; / &#xH; decoded, control
// characters other than tab and line end dropped, a line end at the end. With `color`,
// every occurrence of a word of `keyword` (split at spaces; ASCII letters compared
// without case, the longest word first) stands in black on yellow.
std::string TerminalText(std::u16string_view content_text, std::u16string_view keyword, bool color);

// The command as main() runs it: --help, the arguments, the platform's services.
int SnapshotMain(std::span<const std::string> words);

std::string SnapshotUsage();

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_
