// `vantiquery call`: any method of any class of the library, by name, from the shell.
//
//   vantiquery call [--site DIR] [--detached] [--json] PROGID METHOD [ARG ...]
//                   [:: METHOD [ARG ...]] ...
//
// One object of PROGID is made through the class registry and, unless --detached,
// attached to a page whose Response collects what the methods write, whose Server maps
// site paths inside DIR and whose Application store lives for the command. The calls
// are made in order on that object; a failing call, or a call that ends the response,
// stops the rest, as a page stops. OnEndPage is called at the end.

#ifndef VANTIQUERY_CLI_CALL_COMMAND_H_
#define VANTIQUERY_CLI_CALL_COMMAND_H_

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "src/frame/class_registry.h"
#include "src/frame/page_context.h"
#include "src/frame/result.h"
#include "src/frame/script_value.h"

namespace vantiquery {

struct CallStep {
  std::u16string method;
  std::vector<ScriptValue> args;
};

struct CallOptions {
  std::string site = ".";
  bool detached = false;
  bool json = false;
  std::u16string prog_id;
  std::vector<CallStep> steps;
};

// Reads the words that follow "call". An ARG that parses as JSON (host/encoding/json.h) is
// that value; any other ARG is text exactly as given. Fails saying what is wrong with the
// words.
Result<CallOptions> ParseCallArguments(std::span<const std::string> words);

// Runs the calls. Writes the response and the results (or the JSON report) to `out`, a
// failure as "error N: description" to `err` (text mode). Returns the exit status: 0, or
// 1 when the object could not be made or a call failed.
int RunCall(const CallOptions& options, std::shared_ptr<const ClassRegistry> registry,
            std::shared_ptr<Application> application, std::ostream& out, std::ostream& err);

// The usage text of the command.
std::string CallUsage();

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_CALL_COMMAND_H_
