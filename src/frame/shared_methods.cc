/*
 * Each function builds a method table entry whose lambda handles one script argument: three
 * convert it to text and pass it to a keyword routine, while GBToUTF8 acts on the response
 * instead.
 */
#include "src/frame/shared_methods.h"

#include "src/frame/keyword_forms.h"

namespace vantiquery {

MethodInfo KeywordEncodeMethod() {
  return {u"KeywordEncode", {{u"Keyword"}}, true, [](Component&, std::span<ScriptValue> args) {
            return ScriptValue(KeywordEncode(args[0].ToText()));
          }};
}

MethodInfo EnKeywordMethod() {
  return {u"EnKeyword", {{u"Keyword"}}, true, [](Component&, std::span<ScriptValue> args) {
            return ScriptValue(EnKeyword(args[0].ToText()));
          }};
}

MethodInfo FiltrationKeywordMethod() {
  return {u"FiltrationKeyword", {{u"Str"}}, true, [](Component&, std::span<ScriptValue> args) {
            if (args[0].is_empty_text()) return ScriptValue();
            return ScriptValue(FiltrationKeyword(args[0].ToText()));
          }};
}

MethodInfo GBToUTF8Method() {
  return {u"GBToUTF8", {{u"Keyword"}}, true, [](Component& self, std::span<ScriptValue> args) {
            self.response(u"GBToUTF8").set_code_page(kCodePageUtf8);
            // The argument goes back without a ToText call, so null passes through here where the
            // other entries fail.
            return args[0];
          }};
}

}  // namespace vantiquery
