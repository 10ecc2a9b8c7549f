/*
 * Turns the two ways of driving a command into plain results that a test can compare: CLI11's
 * exceptions become fields of CommandLine, and a finished shell process becomes an Outcome.
 */
#include "tests/cli/command_harness.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace vantiquery {

CommandLine ReadCommandLine(CLI::App& app, std::vector<std::string> words) {
  // CLI11 takes the words last first, as it pops them from the back.
  std::reverse(words.begin(), words.end());
  CommandLine line;
  try {
    app.parse(words);
    line.read = true;
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler must come first, or a request for help
    // would be recorded as an error.
    line.help = true;
  } catch (const CLI::ParseError& error) {
    line.error = static_cast<CLI::ExitCodes>(error.get_exit_code());
    line.message = error.what();
  }
  return line;
}

Outcome RunBuiltCommand(const TestFolder& folder, const std::string& arguments,
                        const std::string& input_pipe) {
  const std::string command = input_pipe + std::string(VANTIQUERY_BINARY_DIR) + "/cli/vantiquery " +
                              arguments + " 2>" + folder / "stderr.txt";
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer;
  size_t read = 0;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    outcome.out.append(buffer.data(), read);
  }
  const int status = pclose(pipe);
  // A process that did not exit normally has no exit code to extract, hence -1.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The file is read after pclose has waited for the process, so everything written to it is
  // there.
  outcome.err = folder.ReadBytes("stderr.txt");
  return outcome;
}

}  // namespace vantiquery
