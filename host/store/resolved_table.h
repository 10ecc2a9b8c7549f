// The site's table of resolved redirect addresses in the keyword store, beside the table
// Keyword, so that the hosts of a site resolve an engine's redirect address once:
//
//   ResolvedAddress (AddressKey: the SHA-256 of the address in hexadecimal, the key;
//                    Address and Target text; ResolvedAt date and time)
//
// The address itself may be longer than a store can index, hence the key. Times are the
// server's local time, as the table Keyword's are. Every value is a statement parameter.
//
// Thread-safety: a connection serves one thread; the table serves every host at once.

#ifndef VANTIQUERY_HOST_STORE_RESOLVED_TABLE_H_
#define VANTIQUERY_HOST_STORE_RESOLVED_TABLE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

// The statements that create the table when missing.
std::vector<std::u16string> ResolvedTableSchema(SqlDialect dialect);

// The page `address` was found to lead to at or after `since`; nothing when it was not
// resolved since then. Throws the store's errors.
std::optional<std::u16string> ResolvedTarget(SqlConnection& connection, std::u16string_view address,
                                             DateTime since);

// Records that `address` leads to `target`, found at `at`. Throws the store's errors.
void RecordResolvedTarget(SqlConnection& connection, std::u16string_view address,
                          std::u16string_view target, DateTime at);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_STORE_RESOLVED_TABLE_H_
