// `vantiquery snapshot`: an outside page as the site's snapshot shows it, from the shell.
//
//   vantiquery snapshot URL [--keyword W] [--charset C] [--html]
//
// The page is fetched and reduced by a Vantiquery.Browse object on a page of the
// command's own. With --html the output is what Browse writes into the site's page (the
// text with "<br>" breaks and the words marked, or the fixed failure message). Without
// it, the text is made for a terminal by the rules of terminal_text.h, and the words are
// highlighted when the output is a terminal. --charset is the name used when neither the
// response nor the page names one (default utf-8). The options may stand before or after
// the one URL; given twice, an option's last value counts.
//
// Thread-safety: RunSnapshot runs on the calling thread; the options are read only.

#ifndef VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_
#define VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_

#include <memory>
#include <ostream>
#include <string>

#include "src/frame/class_registry.h"

namespace CLI {
class App;
}  // namespace CLI

namespace vantiquery {

struct SnapshotOptions {
  std::u16string url;
  std::u16string keyword;
  std::u16string charset = u"utf-8";
  bool html = false;
};

// Adds the command `snapshot` to `app`. Reading a command line that names it fills
// `options`, which must outlive the parse. Returns the command, owned by `app`.
CLI::App* AddSnapshotCommand(CLI::App& app, SnapshotOptions& options);

// Shows the page on `out` (highlighting words with terminal colours when `color`); a
// page that cannot be fetched or holds no text gives the fixed message on `err`.
// Returns the exit status: 0, or 1 when there was no text or the call failed.
int RunSnapshot(const SnapshotOptions& options, std::shared_ptr<const ClassRegistry> registry,
                std::ostream& out, std::ostream& err, bool color);

// The command as main() runs it: a registry that reads no dictionary, standard output
// and standard error, colours when standard output is a terminal. Returns RunSnapshot's
// status.
int RunSnapshotCommand(const SnapshotOptions& options);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_SNAPSHOT_COMMAND_H_
