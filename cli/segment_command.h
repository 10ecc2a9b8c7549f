// `vantiquery segment`: the dictionary segmentation of a text, or the pinyin initials of its
// characters, for a terminal.
//
//   vantiquery segment [--site DIR] [--pinyin] TEXT ...
//
// The options come first: from the first word of TEXT on, or after "--", every word is
// text, even one that starts with "--". The words of TEXT are joined by single spaces.
// The text goes to a Vantiquery.WordSegmentation object made through a page of the site
// in DIR (default: the current folder), whose word lists are those the site's
// configuration names (DIR/wordlists by default); its WordSegmentation result is printed
// on one line. With --pinyin, each character is printed as its initial (GetPinYin), or
// as itself when it has none, and no word list is needed.
//
// Thread-safety: RunSegment runs on the calling thread; the options are read only.

#ifndef VANTIQUERY_CLI_SEGMENT_COMMAND_H_
#define VANTIQUERY_CLI_SEGMENT_COMMAND_H_

#include <ostream>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace vantiquery {

struct SegmentOptions {
  std::string site = ".";
  bool pinyin = false;
  std::string text;  // UTF-8: the words of TEXT joined by single spaces
};

// Adds the command `segment` to `app`. Reading a command line that names it fills
// `options`, which must outlive the parse. Returns the command, owned by `app`.
CLI::App* AddSegmentCommand(CLI::App& app, SegmentOptions& options);

// Segments the text (or gives its initials) and prints the result and a line feed to
// `out`; a failure goes to `err` as "error N: description". Returns 0, or 1 when the
// site's configuration is unusable or the call fails (missing word lists, say).
int RunSegment(const SegmentOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_SEGMENT_COMMAND_H_
