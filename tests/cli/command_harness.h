// Two ways the CLI tests drive a command: ReadCommandLine reads a command line with the
// CLI11 definitions the command files add, in the process and as main() reads it;
// RunBuiltCommand runs the built `vantiquery` through the shell, for what only the whole
// program shows (its exit status, what goes to which stream).
//
// Thread-safety: neither keeps state; RunBuiltCommand writes into the folder it is given.

#ifndef VANTIQUERY_TESTS_CLI_COMMAND_HARNESS_H_
#define VANTIQUERY_TESTS_CLI_COMMAND_HARNESS_H_

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tests/platform/test_folder.h"

namespace vantiquery {

// What reading a command line came to: read (the command may run), a call for the help
// text, or refused with CLI11's code for what is wrong and its message.
struct CommandLine {
  bool read = false;
  bool help = false;
  CLI::ExitCodes error = CLI::ExitCodes::Success;
  std::string message;
};

// Reads `words` (the words after "vantiquery", in order) with `app`, whose options are
// filled as they are read.
CommandLine ReadCommandLine(CLI::App& app, std::vector<std::string> words);

struct Outcome {
  int status = -1;  // the exit status, -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// The built command run by the shell with `arguments` (and whatever redirection they
// hold), its standard input fed by `input_pipe` ("printf x | ") when given; standard
// error is kept in `folder`.
Outcome RunBuiltCommand(const TestFolder& folder, const std::string& arguments,
                        const std::string& input_pipe = "");

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_CLI_COMMAND_HARNESS_H_
