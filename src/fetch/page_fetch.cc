/*
 * Sends one HTTP request through objects the Server creates and turns the reply into text.
 * FetchPage joins the two halves: FetchResponse drives a client from CreateHttpClient through
 * open, header, send and read, and DecodeBody passes the received bytes through a character-set
 * stream. The two fetch functions turn a ScriptError into an empty result, while CreateHttpClient,
 * DecodeBody and BodyBytes let theirs reach the caller.
 */
#include "src/fetch/page_fetch.h"

#include <cmath>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {

// An object of another type counts as a failure like any error, and the next name is tried.
// kHttpClientNames must hold at least one name, or the final throw would have no error to read.
std::shared_ptr<HttpClient> CreateHttpClient(Server& server) {
  std::optional<ScriptError> last_error;
  for (const std::u16string_view name : kHttpClientNames) {
    try {
      auto client = std::dynamic_pointer_cast<HttpClient>(server.CreateObject(name));
      if (client != nullptr) return client;
      last_error = MakeError(kCannotCreateObject, "GetHTTPPage",
                             "'" + Utf16ToUtf8(name) + "' is not an HTTP client");
    } catch (const ScriptError& error) {
      last_error = error;
    }
  }
  throw *last_error;
}

std::optional<FetchedResponse> FetchResponse(Server& server, std::u16string_view method,
                                             const ScriptValue& url, const FetchTimeouts& timeouts,
                                             const std::optional<RequestHeader>& header) {
  // Every failure ends in nothing: the callers cannot and need not tell them apart.
  std::shared_ptr<HttpClient> client;
  try {
    client = CreateHttpClient(server);
    client->SetTimeouts(timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms,
                        timeouts.receive_ms);
    client->Open(method, url.ToText(), false);
  } catch (const ScriptError&) {
    return std::nullopt;
  }
  // The header has its own try because a failure here must not end the request, as one in the
  // steps around it does.
  if (header && !header->name.is_null()) {
    try {
      client->SetRequestHeader(header->name.ToText(), header->value.ToText());
    } catch (const ScriptError&) {
      // The request goes out without the header.
    }
  }
  try {
    client->Send();
  } catch (const ScriptError&) {
    return std::nullopt;
  }
  try {
    if (client->ready_state() != kReadyStateCompleted) return std::nullopt;
    // The three reads stand or fall together: a ScriptError from the last one drops the status and
    // body already read.
    return FetchedResponse{client->status(), client->response_body(),
                           client->GetResponseHeader(u"Content-Type")};
  } catch (const ScriptError&) {
    return std::nullopt;
  }
}

std::optional<std::u16string> FetchPage(Server& server, const ScriptValue& url,
                                        const ScriptValue& charset,
                                        const std::optional<RequestHeader>& header) {
  const std::optional<FetchedResponse> response =
      FetchResponse(server, u"GET", url, kPageFetchTimeouts, header);
  // A completed 404 does come back from FetchResponse; it stops here, before its body is decoded.
  if (!response || response->status != kHttpStatusOk) return std::nullopt;
  try {
    return DecodeBody(server, response->body, charset);
  } catch (const ScriptError&) {
    return std::nullopt;
  }
}

std::u16string DecodeBody(Server& server, std::string_view body, const ScriptValue& charset) {
  auto stream = std::dynamic_pointer_cast<CharsetStream>(server.CreateObject(kCharsetStreamName));
  if (stream == nullptr) {
    throw MakeError(kCannotCreateObject, "BytesToBstr",
                    "'" + Utf16ToUtf8(kCharsetStreamName) + "' is not a character-set stream");
  }
  stream->SetType(kStreamTypeBinary);
  stream->SetMode(kStreamModeReadWrite);
  stream->Open();
  stream->Write(body);
  // The character set is named only once the bytes are in and the position is back at 0.
  stream->SetPosition(0);
  stream->SetType(kStreamTypeText);
  stream->SetCharset(charset.ToText());
  std::u16string text = stream->ReadText();
  stream->Close();
  return text;
}

std::string BodyBytes(const ScriptValue& body, std::string_view where) {
  if (!body.is_array()) {
    throw MakeError(
        kTypeMismatch, where,
        "the body must be an array of bytes, not " + std::string(KindName(body.kind())));
  }
  std::string bytes;
  bytes.reserve(body.array().size());
  for (const ScriptValue& item : body.array()) {
    // Starting at -1 makes a non-numeric item fail the range check. NaN fails too, since the
    // condition for a good value is negated as a whole. So 65 becomes one byte, 65.5 fails the
    // floor comparison and 256 the upper bound.
    double value = -1;
    if (item.is_numeric()) value = item.ToDouble();
    if (!(value >= 0 && value <= 255 && std::floor(value) == value)) {
      throw MakeError(kTypeMismatch, where, "the body must be an array of bytes (0-255)");
    }
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(value)));
  }
  return bytes;
}

}  // namespace vantiquery
