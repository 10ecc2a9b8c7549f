// The regular-expression engine on PCRE2 (16-bit code units, JIT-compiled).
//
// Patterns are compiled in non-UTF mode, so every UTF-16 code unit is one character,
// exactly as the library counts text: a lone surrogate is an ordinary character, and
// \s \w \d and case folding are ASCII only. The options make PCRE2 read the library's
// ECMAScript-style patterns: \uhhhh escapes (PCRE2_ALT_BSUX), case-insensitive matching,
// "$" only at the very end, "." any unit but "\n". Global matching follows the usual
// rule for empty matches: after an empty match the engine looks for a non-empty match at
// the same place, and failing that moves on one unit.
//
// Compiled patterns are cached by pattern text, because the library compiles the same
// few fixed patterns on every call.
//
// Thread-safety: the engine and the patterns it returns are safe to share between
// threads.

#ifndef VANTIQUERY_PLATFORM_PCRE2_REGEX_H_
#define VANTIQUERY_PLATFORM_PCRE2_REGEX_H_

#include <memory>

#include "src/frame/host_services.h"

namespace vantiquery {

// A new engine with an empty pattern cache. Compile() throws ScriptError 5 naming the
// pattern and the offset of the fault for a pattern PCRE2 rejects; matching throws
// ScriptError 5 with PCRE2's message when a match cannot be completed (the backtracking
// limit or the JIT stack is exhausted).
std::shared_ptr<const RegexEngine> MakePcre2RegexEngine();

}  // namespace vantiquery

#endif  // VANTIQUERY_PLATFORM_PCRE2_REGEX_H_
