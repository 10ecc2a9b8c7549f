// One [[engine]] table of site.toml read into an EngineConfig and checked (private to
// host/config).
//
// Thread-safety: pure function.

#ifndef VANTIQUERY_HOST_CONFIG_ENGINE_READER_H_
#define VANTIQUERY_HOST_CONFIG_ENGINE_READER_H_

#include <cstddef>
#include <string>

#include <toml++/toml.h>

#include "host/config/site_config.h"
#include "src/frame/result.h"

namespace vantiquery {

// Engine `number` (from 1) of `file`, its routes [outgoing]'s (`outgoing`) unless it names
// its own. Fails naming the file, the line, the engine and what is wrong: a key unknown or
// of the wrong kind, no name, an address without [keyword], no markers or selectors, a
// pattern or a selector that does not compile, a route that is none.
Result<EngineConfig> ReadEngine(const toml::table& table, const std::string& file, size_t number,
                                const OutgoingConfig& outgoing);

// `texts` read as routes; `where` begins each message. Fails on the first that is none, or
// on no route at all.
Result<std::vector<OutgoingRoute>> ReadRoutes(const std::vector<std::string>& texts,
                                              const std::string& where);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_ENGINE_READER_H_
