// Interfaces of the two outside components a page fetch drives: the HTTP client and the
// character-set stream. Both are script objects created by name through the host (the
// HTTP client under four names tried in turn, the stream as "Adodb.Stream"), made for
// one call and released before it returns. The Linux implementations are in
// src/platform/ (libcurl, ICU); tests drive them against a fixture server.

#ifndef VANTIQUERY_FRAME_WEB_SERVICES_H_
#define VANTIQUERY_FRAME_WEB_SERVICES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/script_object.h"

namespace vantiquery {

// The names the HTTP client is created by, in the order a fetch tries them.
inline constexpr std::array<std::u16string_view, 4> kHttpClientNames = {
    u"MSXML2.ServerXMLHTTP.4.0", u"MSXML2.ServerXMLHTTP.3.0", u"MSXML2.ServerXMLHTTP",
    u"Microsoft.ServerXMLHTTP"};

// The name the character-set stream is created by.
inline constexpr std::u16string_view kCharsetStreamName = u"Adodb.Stream";

// The ready states of an HTTP client: nothing opened, a request opened, the exchange
// completed (the only state in which a status and a body exist).
enum HttpReadyState : int32_t {
  kReadyStateUnopened = 0,
  kReadyStateOpened = 1,
  kReadyStateCompleted = 4,
};

// The error numbers an HTTP client raises, as the page scripts know them from the
// platform's client.
enum HttpErrorNumber : int32_t {
  kHttpTimedOut = static_cast<int32_t>(0x80072EE2),
  kHttpNameNotResolved = static_cast<int32_t>(0x80072EE7),
  kHttpCannotConnect = static_cast<int32_t>(0x80072EFD),
  kHttpConnectionFailed = static_cast<int32_t>(0x80072EFE),
};

// The one status a page fetch accepts.
inline constexpr int32_t kHttpStatusOk = 200;

// What a character-set stream holds (SetType) and how it is opened (SetMode).
enum StreamType : int32_t {
  kStreamTypeBinary = 1,
  kStreamTypeText = 2,
};
inline constexpr int32_t kStreamModeReadWrite = 3;

// A synchronous HTTP client for one exchange.
//
// Errors are ScriptErrors naming the address. Thread-safety: one client, one thread.
class HttpClient : public ScriptObject {
 public:
  // Time limits in milliseconds: resolving the name, connecting, sending the request,
  // waiting for the response (the longest silence allowed while receiving).
  virtual void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                           int32_t receive_ms) = 0;
  // The longest the whole exchange may take in milliseconds, redirects included, when
  // that is less than the time-outs above allow; 0 lifts it. A client without such a
  // bound of its own ignores it.
  virtual void SetTotalTimeout(int32_t total_ms) { static_cast<void>(total_ms); }
  // Prepares a request. Only synchronous requests, the methods GET and HEAD and
  // http/https addresses are taken; anything else throws (error 5).
  virtual void Open(std::u16string_view method, std::u16string_view url, bool async) = 0;
  // Adds one request header. Throws (error 5) for a name or value a header cannot carry
  // (empty name, line breaks) or when no request is open.
  virtual void SetRequestHeader(std::u16string_view name, std::u16string_view value) = 0;
  // Sends the request and waits for the whole response. Throws when the exchange fails
  // (name not resolved, connection refused, time-out, body over the size limit); the
  // ready state then stays below 4.
  virtual void Send() = 0;
  // One of HttpReadyState.
  virtual int32_t ready_state() const = 0;
  // The status code of a completed exchange. Throws when there is none.
  virtual int32_t status() const = 0;
  // The response body as received, before any character decoding.
  virtual const std::string& response_body() const = 0;
  // The value of a response header (name compared ignoring case), or nothing.
  virtual std::optional<std::u16string> GetResponseHeader(std::u16string_view name) const = 0;
  // The address the completed response came from, after the redirects the client
  // followed; empty when the client does not know it.
  virtual std::u16string effective_url() const { return {}; }
  // The addresses of the last exchange in order: the one opened, then each a redirect
  // led to (whether or not the exchange completed); none when the client does not know
  // them.
  virtual std::vector<std::u16string> visited_urls() const { return {}; }
};

// A stream that holds bytes and reads them back as text in a named character set.
//
// Thread-safety: one stream, one thread.
class CharsetStream : public ScriptObject {
 public:
  // kStreamTypeBinary: the stream holds bytes; kStreamTypeText: it holds text.
  virtual void SetType(int32_t type) = 0;
  virtual void SetMode(int32_t mode) = 0;
  virtual void Open() = 0;
  // Appends bytes. REQUIRES: type 1 and open.
  virtual void Write(std::string_view bytes) = 0;
  virtual void SetPosition(int64_t position) = 0;
  // The character set of ReadText. Throws (error 5) for a name it does not know.
  virtual void SetCharset(std::u16string_view charset) = 0;
  // Everything from the position on, decoded. Invalid byte sequences give U+FFFD.
  virtual std::u16string ReadText() = 0;
  virtual void Close() = 0;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_WEB_SERVICES_H_
