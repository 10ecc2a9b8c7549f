// `vantiquery segment`: the dictionary segmentation of a text, or the pinyin initials of its
// characters, for a terminal.
//
//   vantiquery segment [--site DIR] [--pinyin] TEXT ...
//
// The words of TEXT are joined by single spaces. The text goes to a
// Vantiquery.WordSegmentation object made through a page of the site in DIR (default: the
// current folder), whose word lists are those the site's configuration names
// (DIR/wordlists by default); its WordSegmentation result is printed on one line. With
// --pinyin, each character is printed as its initial (GetPinYin), or as itself when it
// has none, and no word list is needed.

#ifndef VANTIQUERY_CLI_SEGMENT_COMMAND_H_
#define VANTIQUERY_CLI_SEGMENT_COMMAND_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace vantiquery {

struct SegmentOptions {
  std::string site = ".";
  bool pinyin = false;
  std::string text;  // UTF-8
};

// The options, or an error message; `help` when the words ask for the usage text.
struct ParsedSegment {
  std::optional<SegmentOptions> options;
  std::string error;
  bool help = false;
};

// Reads the words that follow "segment".
ParsedSegment ParseSegmentArguments(std::span<const std::string> words);

// Segments the text (or gives its initials) and prints the result and a line feed to
// `out`; a failure goes to `err` as "error N: description". Returns 0, or 1 when the
// site's configuration is unusable or the call fails (missing word lists, say).
int RunSegment(const SegmentOptions& options, std::ostream& out, std::ostream& err);

// Runs the words after "segment". Returns the exit status: 0 done, 1 failed, 2 usage.
int RunSegmentCommand(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_SEGMENT_COMMAND_H_
