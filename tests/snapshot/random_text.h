// Random texts for the tests that hold a hand-written scan against the pattern it
// stands for: texts stitched together from the fragments that matter to the pattern,
// with a seeded generator so that a failure can be run again.

#ifndef VANTIQUERY_TESTS_SNAPSHOT_RANDOM_TEXT_H_
#define VANTIQUERY_TESTS_SNAPSHOT_RANDOM_TEXT_H_

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace vantiquery {

// Up to `max_pieces` fragments picked at random, one after another.
inline std::u16string RandomText(std::mt19937& random,
                                 std::span<const std::u16string_view> fragments,
                                 size_t max_pieces) {
  std::uniform_int_distribution<size_t> count(0, max_pieces);
  std::uniform_int_distribution<size_t> pick(0, fragments.size() - 1);
  std::u16string text;
  for (size_t n = count(random); n > 0; --n) text += fragments[pick(random)];
  return text;
}

// A run of `length` line ends, CR and LF mixed at random.
inline std::u16string LineEndRun(std::mt19937& random, size_t length) {
  std::bernoulli_distribution carriage_return(0.5);
  std::u16string run;
  for (size_t i = 0; i < length; ++i) run.push_back(carriage_return(random) ? u'\r' : u'\n');
  return run;
}

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_SNAPSHOT_RANDOM_TEXT_H_
