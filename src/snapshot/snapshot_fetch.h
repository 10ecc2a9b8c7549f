// The snapshot's own requests: the page fetch that works out the page's character set,
// and the HEAD request that looks up a page's content type.
//
// Both go through the fetch toolkit (src/fetch/page_fetch.h), so the client is made,
// driven and released as every fetch of the library does it. Neither throws: every
// failure gives nothing.
//
// Thread-safety: each call makes its own client; calls share nothing.

#ifndef VANTIQUERY_SRC_SNAPSHOT_SNAPSHOT_FETCH_H_
#define VANTIQUERY_SRC_SNAPSHOT_SNAPSHOT_FETCH_H_

#include <optional>
#include <string>
#include <string_view>

#include "src/frame/page_context.h"
#include "src/frame/script_value.h"

namespace vantiquery {

// The character-set name to decode a page with, from its Content-Type header and its
// body (bytes). A header without "charset" (letters compared without case; an empty
// header has none) leaves the choice to the page's meta tag (WebPageCharset, read from
// the body decoded as "iso-8859-1"). A header with "charset" names it, unless it holds
// "none" too, when the meta tag decides after all; either way everything up to the
// header's (or the tag's) last "=" is cut off. An empty choice is `default_charset`.
// A body that cannot be decoded for the search counts as naming nothing.
ScriptValue SnapshotCharset(Server& server, std::u16string_view content_type, std::string_view body,
                            const ScriptValue& default_charset);

// GET `url` with the snapshot's time-outs (10, 10, 10 and 20 s) and no extra header;
// the body of a status-200 response decoded in SnapshotCharset. Nothing when the fetch
// fails, the status is not 200 or the body does not decode in the chosen name.
std::optional<std::u16string> FetchSnapshotPage(Server& server, const ScriptValue& url,
                                                const ScriptValue& default_charset);

// HEAD `url` with the common fetch's time-outs: the response's Content-Type unchanged
// (empty text when the response has none) for any completed exchange but status 404 and
// 500 or more, which give nothing, as does any failure.
std::optional<std::u16string> PageContentType(Server& server, const ScriptValue& url);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_SNAPSHOT_SNAPSHOT_FETCH_H_
