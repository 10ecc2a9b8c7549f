#include "cli/call_command.h"

#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "host/encoding/json.h"
#include "host/site/site_page.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// One attempted call. Either result or error is set once it has run. The secret flags are filled
// from the method's declared parameters, so they can be fewer than the arguments, and there are
// none when the method name was not found.
struct CallRecord {
  std::u16string method;
  std::vector<ScriptValue> args;
  std::vector<bool> secret;  // per argument: a password, not to be shown
  std::optional<ScriptValue> result;
  std::optional<ScriptError> error;
};

boost::json::value ErrorJson(const ScriptError& error) {
  return boost::json::object{{"number", error.number()},
                             {"description", JsonText(Utf8ToUtf16(error.description()))}};
}

// A result as the text line of plain output; values that have no text form are shown in
// their JSON form.
std::string ResultLine(const ScriptValue& value) {
  switch (value.kind()) {
    case ValueKind::kNull:
    case ValueKind::kObject:
    case ValueKind::kArray:
      return WriteJson(TypedJsonValue(value));
    default:
      return Utf16ToUtf8(value.ToText());
  }
}

void WriteJsonReport(const std::vector<CallRecord>& records,
                     const std::optional<ScriptError>& setup_error, const PageResponse& response,
                     std::ostream& out) {
  boost::json::array calls;
  for (const CallRecord& record : records) {
    boost::json::object call{{"method", JsonText(record.method)}};
    if (record.error) {
      call["error"] = ErrorJson(*record.error);
    } else {
      call["result"] = TypedJsonValue(record.result.value_or(ScriptValue()));
    }
    boost::json::array args;
    for (size_t a = 0; a < record.args.size(); ++a) {
      // The index is checked first because secret may be shorter than args. An empty password is
      // shown as empty, and any other becomes the same eight asterisks, so the mask does not give
      // away its length.
      const bool hidden =
          a < record.secret.size() && record.secret[a] && !record.args[a].is_empty_text();
      args.push_back(TypedJsonValue(hidden ? ScriptValue(u"********") : record.args[a]));
    }
    call["args"] = std::move(args);
    calls.push_back(std::move(call));
  }
  boost::json::object report{{"calls", std::move(calls)}};
  // Present only when the object could not be made or attached; "calls" is then an empty array. A
  // failing method reports its error inside its own entry instead.
  if (setup_error) report["error"] = ErrorJson(*setup_error);
  report["response"] = JsonText(response.text());
  report["ended"] = response.ended();
  report["codePage"] = response.code_page();
  out << WriteJson(report) << "\n";
}

void WriteTextReport(const std::vector<CallRecord>& records,
                     const std::optional<ScriptError>& setup_error, const PageResponse& response,
                     std::ostream& out, std::ostream& err) {
  const std::string page = Utf16ToUtf8(response.text());
  out << page;
  // Keeps the first result off the page's last line: page text "abc" and result 5 print as "abc",
  // a line break, then "5". Without a result to print, the page text goes out with nothing added.
  bool at_line_start = page.empty() || page.back() == '\n';
  for (const CallRecord& record : records) {
    if (record.error) {
      err << "error " << record.error->number() << ": " << record.error->description() << "\n";
      continue;
    }
    if (!record.result || record.result->is_empty_text()) continue;
    if (!at_line_start) out << "\n";
    out << ResultLine(*record.result) << "\n";
    at_line_start = true;
  }
  if (setup_error) {
    err << "error " << setup_error->number() << ": " << setup_error->description() << "\n";
  }
}

// An empty folder would put the site at the file system's root.
constexpr const char* kEmptySiteFolder =
    "--site names an empty folder; name the site's folder (\".\" for the current one)";

// A failure that is not the library's own is a fault of the program, not of the call: it
// is reported as such, with what it says, and never taken for a result.
ScriptError InternalError(std::string_view method, const std::exception& error) {
  return ScriptError(kInternalError,
                     "internal error in " + std::string(method) + ": " + error.what(),
                     std::string(method));
}

}  // namespace

std::string CallUsage() {
  return "usage: vantiquery call [--site DIR] [--detached] [--json] PROGID METHOD [ARG ...]\n"
         "                       [:: METHOD [ARG ...]] ...\n"
         "\n"
         "Makes one object of PROGID (e.g. Vantiquery.Search), attaches it to a page whose\n"
         "site folder is DIR (default: the current folder) unless --detached, and calls the\n"
         "methods in order. Each ARG is read as JSON when it is a number, true, false, null,\n"
         "a \"quoted string\" or an [array]; otherwise it is text as given. Missing arguments\n"
         "are empty. Prints what the page received, then each non-empty result on a line;\n"
         "with --json prints one JSON report. Exit status 1 when a call fails.\n";
}

// Options are recognized only before PROGID; after it, a word such as "--json" is a method name or
// an argument. The words "--json P M 1 :: N" give two steps on P: M with one argument and N with
// none.
Result<CallOptions> ParseCallArguments(std::span<const std::string> words) {
  CallOptions options;
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--detached") {
      options.detached = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == "--site") {
      if (i + 1 >= words.size()) return Failure("--site needs a folder");
      options.site = words[++i];
      if (options.site.empty()) return Failure(kEmptySiteFolder);
    } else if (word.starts_with("--site=")) {
      // Seven is the length of "--site=", so "--site=www" gives "www".
      options.site = word.substr(7);
      if (options.site.empty()) return Failure(kEmptySiteFolder);
    } else if (word.starts_with("--")) {
      return Failure("unknown option " + word);
    } else {
      break;
    }
  }
  if (i >= words.size()) return Failure("PROGID is missing");
  options.prog_id = Utf8ToUtf16(words[i++]);
  while (true) {
    // Checked for the first METHOD and again after each separator, so "P", "P M ::" and "P M :: ::
    // N" all fail here.
    if (i >= words.size() || words[i] == "::") {
      return Failure("a METHOD is missing" +
                     (options.steps.empty() ? std::string() : " after '::'"));
    }
    CallStep step;
    step.method = Utf8ToUtf16(words[i++]);
    // A bare "::" ends the argument list; to pass that text as an argument, give it as a JSON
    // string with its quotes.
    for (; i < words.size() && words[i] != "::"; ++i) {
      std::optional<ScriptValue> value = ParseJsonArgument(words[i]);
      step.args.push_back(value ? std::move(*value) : ScriptValue(Utf8ToUtf16(words[i])));
    }
    options.steps.push_back(std::move(step));
    if (i >= words.size()) break;
    ++i;  // "::"
  }
  return options;
}

int RunCall(const CallOptions& options, std::shared_ptr<const ClassRegistry> registry,
            std::shared_ptr<Application> application, std::ostream& out, std::ostream& err) {
  // Declared before component, so it is destroyed after it.
  Page page(PageSettings{options.site, "", kCodePageGbk}, registry, std::move(application));
  std::vector<CallRecord> records;
  std::optional<ScriptError> setup_error;
  std::shared_ptr<Component> component;
  try {
    std::shared_ptr<ScriptObject> object = registry->Create(options.prog_id);
    // The registry also creates objects that are not Components; the cast gives null for those,
    // and the throw below is caught as a setup error.
    component = std::dynamic_pointer_cast<Component>(object);
    if (component == nullptr) {
      throw MakeError(kUnknownMember, Utf16ToUtf8(options.prog_id),
                      "it is a host service, not a class of the library");
    }
    if (!options.detached) component->OnStartPage(page.ScriptingContextValue());
  } catch (const ScriptError& error) {
    // Caught ahead of std::exception so that the error keeps its own number; other exceptions are
    // given kInternalError.
    setup_error = error;
  } catch (const std::exception& error) {
    setup_error = InternalError(Utf16ToUtf8(options.prog_id), error);
  }

  // When OnStartPage throws, component is set but not attached, so both conditions are needed;
  // neither the methods nor OnEndPage run then.
  if (component != nullptr && !setup_error) {
    for (const CallStep& step : options.steps) {
      // The record takes its own copy of the arguments, since they are padded below and the
      // options are const.
      CallRecord record{step.method, step.args, {}, std::nullopt, std::nullopt};
      try {
        const std::optional<int32_t> id = component->MemberId(step.method);
        if (!id) {
          throw MakeError(kUnknownMember, Utf16ToUtf8(options.prog_id),
                          "no method named '" + Utf16ToUtf8(step.method) + "'");
        }
        const std::vector<ParamInfo>& params = component->Method(*id)->params;
        // Pads only: one argument for three parameters gains two default values, while surplus
        // arguments stay and are passed on.
        if (record.args.size() < params.size()) record.args.resize(params.size());
        // A password passed to a method is reported as hidden, never echoed.
        for (const ParamInfo& param : params) {
          // Matches part of the name in any ASCII case, so "UserPassword" counts. The flags are
          // set before Invoke so that a call that throws still has them in its record.
          record.secret.push_back(AsciiLower(param.name).find(u"password") != std::u16string::npos);
        }
        record.result = component->Invoke(*id, record.args);
      } catch (const ScriptError& error) {
        record.error = error;
      } catch (const std::exception& error) {
        // The page boundary: whatever escaped the library stops the page here.
        record.error = InternalError(Utf16ToUtf8(step.method), error);
      }
      // Worked out before the record is moved from. The call that fails or ends the response is
      // still recorded, and later steps are not tried.
      const bool stop = record.error.has_value() || page.response().ended();
      records.push_back(std::move(record));
      if (stop) break;
    }
    // Reached after a failed call or an ended response too, because the loop is left by break.
    if (!options.detached) component->OnEndPage();
  }

  if (options.json) {
    WriteJsonReport(records, setup_error, page.response(), out);
  } else {
    WriteTextReport(records, setup_error, page.response(), out, err);
  }
  // The loop stops at the first error, so only the last record can hold one. A response ended
  // without an error still gives 0.
  const bool failed = setup_error.has_value() || (!records.empty() && records.back().error);
  return failed ? 1 : 0;
}

}  // namespace vantiquery
