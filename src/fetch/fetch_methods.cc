/*
 * Builds the method table rows through which scripts reach page fetching and text extraction. Each
 * row pairs a name and parameter list with a lambda that unpacks the script values, calls the
 * routine that does the work and wraps its result. A routine that returns an optional without a
 * value gives the script the empty value. Text that must not be null goes through TextOf, which
 * throws.
 */
#include "src/fetch/fetch_methods.h"

#include "src/fetch/marker_text.h"
#include "src/fetch/page_fetch.h"
#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

// Text of a value that must not be null; the error names the routine.
std::u16string TextOf(const ScriptValue& value, std::string_view where) {
  if (value.is_null()) throw MakeError(kInvalidUseOfNull, where, "a null argument");
  return value.ToText();
}

// The page, or empty: a detached object fetches nothing, as any failure gives nothing.
ScriptValue FetchForMethod(Component& self, std::span<ScriptValue> args,
                           const std::optional<RequestHeader>& header) {
  if (!self.attached()) return ScriptValue();
  auto page = FetchPage(self.server(u"GetHTTPPage"), args[0], args[1], header);
  // The test is for presence, not length: a page that was fetched but has no text still comes back
  // as text.
  return page ? ScriptValue(std::move(*page)) : ScriptValue();
}

}  // namespace

MethodInfo GetHttpPageMethod(bool takes_header) {
  if (!takes_header) {
    return {u"GetHTTPPage",
            {{u"Url"}, {u"Charset"}},
            true,
            [](Component& self, std::span<ScriptValue> args) {
              return FetchForMethod(self, args, std::nullopt);
            }};
  }
  return {u"GetHTTPPage",
          {{u"Url"}, {u"Charset"}, {u"HeaderName"}, {u"HeaderValue"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            // Only this form declares a third and fourth parameter, so only here may args[2] and
            // args[3] be read.
            return FetchForMethod(self, args, RequestHeader{args[2], args[3]});
          }};
}

MethodInfo BytesToBstrMethod() {
  return {u"BytesToBstr",
          {{u"Body"}, {u"Charset"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            // Unlike GetHTTPPage, no attached() test comes first; what happens for a detached
            // object is left to server().
            Server& server = self.server(u"BytesToBstr");
            return ScriptValue(
                DecodeBody(server, BodyBytes(args[0], self.Where(u"BytesToBstr")), args[1]));
          }};
}

MethodInfo GetTextMethod() {
  return {u"GetText",
          {{u"Html"}, {u"StartHtml"}, {u"EndHtml"}, {u"FiltrationHtml"}, {u"SN"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            const std::string where = self.Where(u"GetText");
            // Null here means no filter, unlike the other four arguments, where it throws.
            const std::u16string filter = args[3].is_null() ? u"" : args[3].ToText();
            std::optional<std::u16string> text =
                GetText(TextOf(args[0], where), TextOf(args[1], where), TextOf(args[2], where),
                        filter, TextOf(args[4], where));
            return text ? ScriptValue(std::move(*text)) : ScriptValue();
          }};
}

MethodInfo DefinedFiltrationMethod() {
  return {u"DefinedFiltration",
          {{u"Str"}, {u"StrList"}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            const std::string where = self.Where(u"DefinedFiltration");
            // This comes before the list is read, so an empty Str gives the empty value even when
            // StrList is null.
            if (args[0].is_empty_text()) return ScriptValue();
            const std::u16string list = TextOf(args[1], where);
            // A null text comes back as it is when there is nothing to remove.
            if (args[0].is_null() && list.empty()) return args[0];
            // A null Str reaches this point only with a non-empty list, and TextOf then throws.
            return ScriptValue(DefinedFiltration(TextOf(args[0], where), list));
          }};
}

MethodInfo FiltrationHtmlCodeMethod() {
  return {u"FiltrationHtmlCode",
          {{u"Str", true}},
          true,
          [](Component& self, std::span<ScriptValue> args) {
            if (args[0].is_empty_text()) return ScriptValue();
            // The result is stored in the argument slot as well as returned; an empty Str has
            // already left above with its slot unchanged.
            args[0] =
                ScriptValue(FiltrationHtmlCode(TextOf(args[0], self.Where(u"FiltrationHtmlCode"))));
            return args[0];
          }};
}

MethodInfo FormatXMLCodeMethod() {
  return {u"FormatXMLCode", {{u"Str"}}, true, [](Component& self, std::span<ScriptValue> args) {
            if (args[0].is_empty_text()) return ScriptValue();
            return ScriptValue(FormatXMLCode(TextOf(args[0], self.Where(u"FormatXMLCode"))));
          }};
}

}  // namespace vantiquery
