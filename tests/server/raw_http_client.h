// RawHttpClient: one loopback TCP connection driven byte by byte, for testing the HTTP
// server where a library client would hide what matters (half-sent heads, pipelining,
// malformed requests, when the server closes).
//
// Every wait has a limit; a limit reached reads as "nothing came", never as a hang.
//
// Thread-safety: one thread per client.

#ifndef VANTIQUERY_TESTS_SERVER_RAW_HTTP_CLIENT_H_
#define VANTIQUERY_TESTS_SERVER_RAW_HTTP_CLIENT_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiquery {

struct RawHttpResponse {
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header named `name` (ASCII case ignored).
  std::optional<std::string> Header(std::string_view name) const;
};

class RawHttpClient {
 public:
  static constexpr std::chrono::milliseconds kPatience{10000};

  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit RawHttpClient(int port);
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;  // owns a socket
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  // Sends all of `bytes`; false when the connection is gone.
  bool Send(std::string_view bytes);

  // Reads one response (its body by Content-Length; none for a HEAD request). Bytes after
  // it stay for the next call. Nothing when the connection closes or `patience` passes
  // before a whole response arrived.
  std::optional<RawHttpResponse> ReadResponse(bool head_request = false,
                                              std::chrono::milliseconds patience = kPatience);

  // Reads and discards until the server closes the connection (true) or `patience`
  // passes (false).
  bool WaitForClose(std::chrono::milliseconds patience = kPatience);

  // Whatever bytes arrive within `patience` (for checking that nothing more came).
  std::string ReadAvailable(std::chrono::milliseconds patience);

 private:
  // Appends what arrives within the time left; false on close, error or time out.
  bool Receive(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string pending_;
};

// "GET /path HTTP/1.1\r\nHost: test\r\n" + extra_headers + "\r\n".
std::string GetRequest(std::string_view target, std::string_view extra_headers = "");

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_SERVER_RAW_HTTP_CLIENT_H_
