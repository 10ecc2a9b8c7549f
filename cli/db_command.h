// `vantiquery db init`: creates the keyword table (and its index) in the site's keyword
// store, on whichever backend the site is configured for.
//
//   vantiquery db init [--site DIR] [--name DATABASE]

#ifndef VANTIQUERY_CLI_DB_COMMAND_H_
#define VANTIQUERY_CLI_DB_COMMAND_H_

#include <ostream>
#include <span>
#include <string>

namespace vantiquery {

// Runs the words after "db". Returns the exit status: 0 done, 1 failed, 2 usage.
int RunDbCommand(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace vantiquery

#endif  // VANTIQUERY_CLI_DB_COMMAND_H_
