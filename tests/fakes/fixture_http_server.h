// FixtureHttpServer: an HTTP/1.1 server on 127.0.0.1 for tests, in the test's process.
//
// It binds an ephemeral loopback port, serves each connection on its own thread and
// answers by path (the query is ignored when routing and kept in the request log) with a
// chosen status, headers and body bytes. Faults on purpose: a delay before the answer, a
// connection that is accepted and never answered, a body sent one byte at a time, a
// chunked body with no declared length, a body that stops part way and goes silent. Unknown paths
// get 404. The destructor stops the server and joins every thread, silent connections included.
//
// Thread-safety: Route and Requests may be called while requests are being served.

#ifndef VANTIQUERY_TESTS_FAKES_FIXTURE_HTTP_SERVER_H_
#define VANTIQUERY_TESTS_FAKES_FIXTURE_HTTP_SERVER_H_

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "src/frame/mutex.h"
#include "src/frame/thread_annotations.h"

namespace vantiquery {

struct FixtureResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Wait this long after reading the request before answering.
  std::chrono::milliseconds delay{0};
  // Read the request and then send nothing until the server stops.
  bool never_answer = false;
  // Send the body without a length, in chunks.
  bool chunked = false;
  // Send the body without a length, its end marked by closing the connection.
  bool close_delimited = false;
  // Send the body one byte at a time with this pause between bytes (0: all at once).
  std::chrono::milliseconds trickle{0};
  // Declare the whole body's length, send only its first bytes, then nothing until the
  // server stops.
  std::optional<size_t> stall_after_bytes;
};

struct FixtureRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names lowered; a repeated one joined by ", "
  std::string peer;                            // the client's address ("127.0.0.2")
};

class FixtureHttpServer {
 public:
  FixtureHttpServer();
  ~FixtureHttpServer();
  FixtureHttpServer(const FixtureHttpServer&) = delete;
  FixtureHttpServer& operator=(const FixtureHttpServer&) = delete;

  // Answers requests for `path` (without query) with `response`.
  void Route(const std::string& path, FixtureResponse response);
  // "http://127.0.0.1:PORT" + path.
  std::string Url(std::string_view path) const;
  int port() const { return port_; }
  // The requests received so far, in order.
  std::vector<FixtureRequest> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SleepUnlessStopping(std::chrono::milliseconds duration) const;

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable Mutex mutex_;
  std::map<std::string, FixtureResponse> routes_ GUARDED_BY(mutex_);
  std::vector<FixtureRequest> requests_ GUARDED_BY(mutex_);
  std::vector<std::thread> connections_ GUARDED_BY(mutex_);
  std::thread acceptor_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_FIXTURE_HTTP_SERVER_H_
