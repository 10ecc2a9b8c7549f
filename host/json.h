// The JSON forms of script values and texts, for the command line and the JSON interface.
//
// Reading: an argument is a JSON number, true, false, null, a "quoted string" or an
// [array] of such values; a whole number within 32 bits becomes an int32, any other
// number a double. Writing: every value as {"type": ..., "value": ...}.
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_JSON_H_
#define VANTIQUERY_HOST_JSON_H_

#include <optional>
#include <string>
#include <string_view>

#include "src/frame/script_value.h"

namespace vantiquery {

// The value of a JSON text, or nothing when the whole text is not one JSON value of the
// kinds above (objects are not read).
std::optional<ScriptValue> ParseJsonArgument(std::string_view text);

// A JSON string literal of UTF-16 text: quotes, escapes for '"', '\' and control
// characters, a lone surrogate as \uXXXX, everything else as UTF-8.
std::string JsonString(std::u16string_view text);

// {"type": "text", "value": "..."} and the other forms; see the command's help.
std::string JsonValue(const ScriptValue& value);

// The same for UTF-8 text (the host's own strings).
std::string JsonString(std::string_view utf8);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_JSON_H_
