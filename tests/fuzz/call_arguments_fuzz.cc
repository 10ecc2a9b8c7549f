// The words of `vantiquery call` and the JSON reader behind them, over any words: every
// word is an option, the class, a method, a separator or one argument; a text written as
// a JSON string reads back as that text, lone surrogates included.
//
// Input: the words, separated by NUL bytes; the text for the round trip is read from the
// same bytes (fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/call_command.h"
#include "host/encoding/json.h"
#include "src/frame/script_value.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  using fuzz::Require;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (size_t from = 0; from <= input.size();) {
    const size_t nul = std::min(input.find('\0', from), input.size());
    words.emplace_back(input.substr(from, nul - from));
    from = nul + 1;
  }

  const Result<CallOptions> options = ParseCallArguments(words);
  if (options.ok()) {
    Require(!options->steps.empty(), "a call has a method");
    size_t used = 1 + 2 * options->steps.size() - 1;  // the class, methods and separators
    for (const CallStep& step : options->steps) used += step.args.size();
    Require(used <= words.size(), "every argument comes from a word of its own");
  } else {
    Require(!options.error().empty(), "a refusal says what is wrong");
  }

  for (const std::string& word : words) {
    if (const std::optional<ScriptValue> value = ParseJsonArgument(word); value) {
      Require(!value->is_empty() && !value->is_object(), "JSON reads to a value of its kinds");
    }
  }

  const std::u16string text = fuzz::TextOf(std::span<const uint8_t>(data, size));
  const std::optional<ScriptValue> read = ParseJsonArgument(WriteJson(JsonText(text)));
  Require(read.has_value() && read->is_text() && read->text() == text,
          "a text written as a JSON string reads back as itself");
  return 0;
}
