// Fetching a web page and decoding its body in a named character set.
//
// The fetch creates its HTTP client through the page's Server (trying the client names
// in order, so that a site or a test can remove any of them), sends one GET with fixed
// time-outs and accepts only a completed exchange with status 200. Every failure gives
// nothing; nothing is written to the page. The decoder is the character-set stream,
// also created through the Server.
//
// Thread-safety: each call makes its own client and stream; calls share nothing.

#ifndef VANTIQUERY_SRC_FETCH_PAGE_FETCH_H_
#define VANTIQUERY_SRC_FETCH_PAGE_FETCH_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/frame/page_context.h"
#include "src/frame/script_value.h"
#include "src/frame/web_services.h"

namespace vantiquery {

// Time limits in milliseconds: resolve, connect, send, receive.
struct FetchTimeouts {
  int32_t resolve_ms;
  int32_t connect_ms;
  int32_t send_ms;
  int32_t receive_ms;
};

// The page fetch of engines and keyword sources.
inline constexpr FetchTimeouts kPageFetchTimeouts{5000, 5000, 5000, 10000};
// The snapshot's fetch, which allows twice as long.
inline constexpr FetchTimeouts kSnapshotFetchTimeouts{10000, 10000, 10000, 20000};

// The HTTP client, made by the first of its names that the Server can create. Throws the
// error of the last name when none can be made.
std::shared_ptr<HttpClient> CreateHttpClient(Server& server);

// One extra request header.
struct RequestHeader {
  ScriptValue name;
  ScriptValue value;
};

// A completed exchange: its status, its body as received and its Content-Type header
// (nothing when the response has none).
struct FetchedResponse {
  int32_t status = 0;
  std::string body;
  std::optional<std::u16string> content_type;
};

// Sends one `method` request ("GET" or "HEAD") for `url` with the time-outs and, when
// its name is not null, the header, and waits for the whole response. Returns nothing
// when no client can be made, the time-outs, method or address are refused, or the
// exchange does not complete; any completed exchange, whatever its status, is returned.
// A header the client refuses is left out and the request still goes. Never throws a
// ScriptError.
std::optional<FetchedResponse> FetchResponse(Server& server, std::u16string_view method,
                                             const ScriptValue& url, const FetchTimeouts& timeouts,
                                             const std::optional<RequestHeader>& header);

// GET `url` and decode the body in `charset`. Returns nothing when no client can be
// made, the address is not usable, the exchange does not complete, the status is not
// 200, or the body does not decode. A header whose name is null is not sent; one that
// the client refuses is left out and the request still goes.
std::optional<std::u16string> FetchPage(Server& server, const ScriptValue& url,
                                        const ScriptValue& charset,
                                        const std::optional<RequestHeader>& header);

// `body` decoded in `charset` through the character-set stream. Throws the stream's
// error (5 for a character set it does not know, 94 for a null charset).
std::u16string DecodeBody(Server& server, std::string_view body, const ScriptValue& charset);

// The bytes of a script value passed as a body: an array of whole numbers 0-255.
// Throws ScriptError 13 for anything else.
std::string BodyBytes(const ScriptValue& body, std::string_view where);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_FETCH_PAGE_FETCH_H_
