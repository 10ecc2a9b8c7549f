// Percent-encoding of bytes for addresses and query strings: the one encoder every part
// of the system uses (the host's URL encoder, the HTTP client's address, the related
// keywords' links, the demo engines' addresses).
//
// Which bytes stay as they are is the caller's choice (a query value keeps fewer than a
// whole address); every other byte becomes "%XX" with uppercase hexadecimal digits.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_FRAME_PERCENT_ENCODING_H_
#define VANTIQUERY_FRAME_PERCENT_ENCODING_H_

#include <string>
#include <string_view>

namespace vantiquery {

// Whether a byte stays as it is.
using KeepsByte = bool (*)(unsigned char byte);

// A-Z, a-z and 0-9: what Server.URLEncode keeps.
bool IsAsciiAlphanumeric(unsigned char byte);

enum class SpaceAs {
  kEscape,  // "%20", as in a path
  kPlus,    // "+", as a form sends a query value
};

// `bytes` with each byte `keep` refuses written as "%XX" (a space as `space` says).
std::string PercentEncode(std::string_view bytes, KeepsByte keep, SpaceAs space = SpaceAs::kEscape);

// "%XX" of one byte appended to `out` (either width of text).
void AppendPercentEscape(std::string& out, unsigned char byte);
void AppendPercentEscape(std::u16string& out, unsigned char byte);

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_PERCENT_ENCODING_H_
