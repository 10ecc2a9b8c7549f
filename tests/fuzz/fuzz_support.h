// What the fuzz targets share: reading the fuzzer's bytes as text, failing with a message
// that names the broken property, and the work bound every routine over outside text is
// held to.
//
// The work bound: a routine that reads a page must take time linear in its size. The
// fuzzer's inputs are too short for a quadratic scan to show, so one input in 16 is also
// repeated until it is 32 Ki units long (repetition is what makes a scan that restarts
// from every unresolved opening slow) and the routine is timed on that, in the thread's
// CPU time, which another process on the machine does not disturb. The limit allows far
// more than a linear routine needs under the sanitizers (about 0.1 µs a unit) and far
// less than a quadratic one takes on 32 Ki units.

#ifndef VANTIQUERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VANTIQUERY_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery::fuzz {

// Stops the run, naming the property that does not hold: the input becomes a finding.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: does not hold: %s\n", property);
  std::abort();
}

// Requires `actual` to equal what `reference` gives, unless the reference (a pattern run
// on PCRE2) gives up within its match limits: then there is nothing to compare with.
template <class Value, class Reference>
void RequireAgreesWithReference(const Value& actual, Reference&& reference, const char* property) {
  try {
    Require(actual == reference(), property);
  } catch (const ScriptError&) {
  }
}

// The fuzzer's bytes as text. The first byte chooses the reading: UTF-8 when even (so a
// dictionary's tokens arrive as text), else two bytes a unit, low byte first (any UTF-16,
// lone surrogates included).
inline std::u16string TextOf(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  const std::span<const uint8_t> rest = bytes.subspan(1);
  if (bytes[0] % 2 == 0) {
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  }
  std::u16string text;
  for (size_t i = 0; i + 1 < rest.size(); i += 2) {
    text.push_back(static_cast<char16_t>(rest[i] | (rest[i + 1] << 8)));
  }
  return text;
}

// `text` cut at each U+0001 into `count` fields: the last takes the rest, missing ones are
// empty. Targets that take several texts read them this way, so that a dictionary token
// "\x01" moves between them.
inline std::vector<std::u16string> Fields(std::u16string_view text, size_t count) {
  std::vector<std::u16string> fields;
  while (fields.size() + 1 < count) {
    const size_t cut = text.find(u'\x01');
    if (cut == std::u16string_view::npos) break;
    fields.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  fields.emplace_back(text);
  fields.resize(count);
  return fields;
}

// Whether this input is also run stretched: one in 16, chosen by the input's bytes so that
// a finding reproduces when run alone.
inline bool RunStretched(std::span<const uint8_t> bytes) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return !bytes.empty() && hash % 16 == 0;
}

inline constexpr size_t kStretchedUnits = 32 * 1024;

// `text` repeated until it holds at least kStretchedUnits units (empty stays empty).
template <class Text>
Text Stretched(const Text& text) {
  Text stretched;
  if (text.empty()) return stretched;
  stretched.reserve(kStretchedUnits + text.size());
  while (stretched.size() < kStretchedUnits) stretched += text;
  return stretched;
}

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `work` over an input of `units` units and stops the run when it took more CPU time
// than a linear routine can: 50 ms plus 2 µs a unit. A run over the limit is tried twice
// more and the fastest counts: a routine that is not linear is slow every time, while a
// moment the machine spent elsewhere (a page fault storm, a busy sibling core) is not.
template <class Work>
void RequireLinearTime(size_t units, const char* routine, Work&& work) {
  const double limit = 0.05 + 2e-6 * static_cast<double>(units);
  double fastest = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = ThreadCpuSeconds();
    work();
    const double spent = ThreadCpuSeconds() - start;
    fastest = run == 0 ? spent : std::min(fastest, spent);
    if (fastest <= limit) return;
  }
  std::fprintf(stderr, "fuzz: %s took %.3f s of CPU on %zu units (limit %.3f s)\n", routine,
               fastest, units, limit);
  std::abort();
}

// A fresh folder for a whole run, on memory when the machine has /dev/shm (the targets
// write files for every input), removed with what it holds when the run ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = (base / (std::string(name) + ".XXXXXX")).string();
    Require(::mkdtemp(path_.data()) != nullptr, "a scratch folder can be made");
  }
  ScratchFolder(const ScratchFolder&) = delete;  // owns the folder on disk
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vantiquery::fuzz

#endif  // VANTIQUERY_TESTS_FUZZ_FUZZ_SUPPORT_H_
