#include "src/platform/pcre2_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/frame/thread_annotations.h"

namespace vantiquery {
namespace {

// NEVER_UTF and NEVER_UCP keep a pattern from switching itself into UTF or UCP mode with
// a leading (*UTF) or (*UCP), which would change what a character and \s \w are.
constexpr uint32_t kCompileOptions =
    PCRE2_ALT_BSUX | PCRE2_CASELESS | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;

// Lazy spans of one character class ("[\s\S]*?") need no JIT stack however long they
// run, but a repeated group keeps a frame of some 24 bytes per repetition: "(?:a|b)*?"
// over 10 M units needs about 240 MiB. The stack reserves its maximum as address space and grows
// into it only as a match needs it, so a large maximum costs nothing until it is used.
constexpr PCRE2_SIZE kJitStackStart = PCRE2_SIZE{32} * 1024;
constexpr PCRE2_SIZE kJitStackMax = PCRE2_SIZE{256} * 1024 * 1024;

// PCRE2's default limit (10 M) stops a lazy span at about 10 M units, since every unit
// the span takes counts once. This limit lets one match attempt run spans of hundreds of
// millions of units, while runaway backtracking still ends with an error (with JIT about
// four seconds' work) instead of holding the page forever.
constexpr uint32_t kMatchLimit = 1'000'000'000;

// The library's patterns are a few dozen fixed texts plus some built from a keyword; the
// cache is emptied when it reaches this size, so patterns built from many different
// keywords cannot make it grow without end.
constexpr size_t kCacheCapacity = 512;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct JitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

using Code = std::unique_ptr<pcre2_code, CodeFree>;
using CompileContext = std::unique_ptr<pcre2_compile_context, CompileContextFree>;
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

PCRE2_SPTR Units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

std::string ErrorMessage(int error_code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(error_code, buffer, std::size(buffer));
  if (length < 0) return "PCRE2 error " + std::to_string(error_code);
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length)));
}

std::string Quoted(std::u16string_view pattern) { return "\"" + Utf16ToUtf8(pattern) + "\""; }

// The match context of the calling thread: it carries the thread's JIT stack and the
// raised match limit. A JIT stack serves one match at a time, so each thread has its
// own; it is made once per thread because reserving its address range is a system call.
// Callbacks run between matches, never during one, so a callback that matches another
// pattern on the same thread does not disturb the stack.
pcre2_match_context* ThreadMatchContext() {
  struct Resources {
    Resources()
        : stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr)),
          context(pcre2_match_context_create(nullptr)) {
      if (stack == nullptr || context == nullptr) {
        throw MakeError(kOutOfMemory, "RegExp", "no memory for the matching stack");
      }
      pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
      pcre2_set_match_limit(context.get(), kMatchLimit);
    }
    JitStack stack;
    MatchContext context;
  };
  thread_local Resources resources;
  return resources.context.get();
}

class Pcre2Regex final : public Regex {
 public:
  Pcre2Regex(std::u16string pattern, Code code)
      : pattern_(std::move(pattern)), code_(std::move(code)) {}

  void ForEachMatch(std::u16string_view text,
                    const std::function<bool(const RegexMatch&)>& on_match) const override {
    Scan(text, "RegExp.Execute", on_match);
  }

  std::u16string Replace(std::u16string_view text, std::u16string_view replacement) const override {
    std::u16string out;
    size_t copied = 0;
    Scan(text, "RegExp.Replace", [&](const RegexMatch& match) {
      out.append(text.substr(copied, match.offset - copied));
      out.append(replacement);
      copied = match.offset + match.length;
      return true;
    });
    out.append(text.substr(copied));
    return out;
  }

 private:
  template <typename OnMatch>
  void Scan(std::u16string_view text, std::string_view where, OnMatch&& on_match) const {
    MatchData data(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (data == nullptr) throw MakeError(kOutOfMemory, where, "no memory for a match");
    pcre2_match_context* context = ThreadMatchContext();
    const PCRE2_SIZE length = text.size();
    PCRE2_SIZE start = 0;
    uint32_t options = 0;
    while (start <= length) {
      const int rc =
          pcre2_match(code_.get(), Units(text), length, start, options, data.get(), context);
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (options == 0) return;
        // No non-empty match begins where the empty one was: move on one unit (in
        // non-UTF mode a unit is a whole character).
        options = 0;
        ++start;
        continue;
      }
      if (rc < 0) {
        throw MakeError(kInvalidProcedureCall, where,
                        "pattern " + Quoted(pattern_) + ": " + ErrorMessage(rc));
      }
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      const RegexMatch match{ovector[0], ovector[1] - ovector[0]};
      if (!on_match(match)) return;
      start = ovector[1];
      // After an empty match, first look for a non-empty one at the same place, so that
      // the scan neither stops nor reports the same empty match twice.
      options = match.length == 0 ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
  }

  const std::u16string pattern_;
  const Code code_;
};

class Pcre2RegexEngine final : public RegexEngine {
 public:
  Pcre2RegexEngine() : compile_context_(pcre2_compile_context_create(nullptr)) {
    if (compile_context_ == nullptr) {
      throw MakeError(kOutOfMemory, "RegExp", "no memory for the pattern compiler");
    }
    // "." stops at "\n" only, whatever newline convention this PCRE2 was built with.
    pcre2_set_newline(compile_context_.get(), PCRE2_NEWLINE_LF);
  }

  std::shared_ptr<const Regex> Compile(std::u16string_view pattern) const override {
    std::u16string key(pattern);
    {
      MutexLock lock(mu_);
      const auto found = cache_.find(key);
      if (found != cache_.end()) return found->second;
    }
    // Compiled outside the lock so that one slow compile does not hold up other threads;
    // two threads may then compile the same text, and the first one stored is kept.
    std::shared_ptr<const Regex> compiled = CompileUncached(key);
    MutexLock lock(mu_);
    if (cache_.size() >= kCacheCapacity) cache_.clear();
    return cache_.emplace(std::move(key), std::move(compiled)).first->second;
  }

 private:
  std::shared_ptr<const Regex> CompileUncached(const std::u16string& pattern) const {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    Code code(pcre2_compile(Units(pattern), pattern.size(), kCompileOptions, &error_code,
                            &error_offset, compile_context_.get()));
    if (code == nullptr) {
      throw MakeError(kInvalidProcedureCall, "RegExp.Pattern",
                      "pattern " + Quoted(pattern) + " at offset " + std::to_string(error_offset) +
                          ": " + ErrorMessage(error_code));
    }
    // When JIT compilation is impossible (a PCRE2 built without it, or no executable
    // memory) pcre2_match falls back to the interpreter by itself: slower, same results.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    return std::make_shared<const Pcre2Regex>(pattern, std::move(code));
  }

  // Only read after construction, which PCRE2 allows from several threads at once.
  const CompileContext compile_context_;
  mutable Mutex mu_;
  mutable std::unordered_map<std::u16string, std::shared_ptr<const Regex>> cache_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<const RegexEngine> MakePcre2RegexEngine() {
  return std::make_shared<const Pcre2RegexEngine>();
}

}  // namespace vantiquery
