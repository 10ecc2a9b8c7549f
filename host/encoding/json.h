// JSON for the command line and the JSON interface: reading a command-line argument as a
// script value, and writing documents through Boost.JSON.
//
// Reading: an argument is a JSON number, true, false, null, a "quoted string" or an
// [array] of such values; a whole number within 32 bits becomes an int32, any other
// number a double. The reader is this file's own, since a string must come out as UTF-16
// with any lone surrogate an escape names (Boost.JSON's strings are UTF-8). Numbers are
// read with std::from_chars, whatever the process's locale.
//
// Writing: documents are built as boost::json values and written by WriteJson, which
// keeps a lone surrogate of a text as its \uXXXX escape (UTF-8 cannot hold it).
//
// Thread-safety: pure functions.

#ifndef VANTIQUERY_HOST_ENCODING_JSON_H_
#define VANTIQUERY_HOST_ENCODING_JSON_H_

#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/script_value.h"

namespace vantiquery {

// The value of a JSON text, or nothing when the whole text is not one JSON value of the
// kinds above (objects are not read).
std::optional<ScriptValue> ParseJsonArgument(std::string_view text);

// UTF-16 text as a JSON string value (WriteJson writes a lone surrogate as \uXXXX).
boost::json::string JsonText(std::u16string_view text);

// A script value with its type: {"type": "text", "value": "..."}, {"type": "empty"} and
// the other kinds; see `vantiquery call --help`.
boost::json::value TypedJsonValue(const ScriptValue& value);

// The JSON text of `value`, without white space between its tokens.
std::string WriteJson(const boost::json::value& value);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENCODING_JSON_H_
