// HttpServer: the HTTP/1.1 layer of the host. It owns the listening socket, the
// connections, request parsing, keep-alive, the limits on sizes and times, and the
// threads; what a request means is the handler's business.
//
// Threads. `io_threads` threads run every socket's reads and writes asynchronously: no
// thread belongs to a connection, so idle keep-alive connections cost memory only. Each
// connection handles its requests one after another (pipelined requests wait their
// turn). A request the handler calls quick (MayWait false: static files, cached pages)
// is handled inline on the I/O thread. One that may wait (a page that fetches from the
// network) goes to a pool of `waiting_threads`, so it never holds an I/O thread and
// never delays quick requests; its response is written back by the I/O threads when the
// handler returns. A handler on an I/O thread that finds it must wait after all answers
// with `continue_where_it_may_wait` instead, which the pool then runs for the answer. With every
// waiting thread busy and `max_waiting_queue` requests queued, another waiting request is answered
// 503 with Retry-After at once.
//
// Answers the server gives on its own (short text/plain bodies):
//   400 a malformed request, a version other than HTTP/1.0 and 1.1, a target not
//       beginning with "/", HTTP/1.1 without Host, or a Transfer-Encoding other than
//       chunked (the connection is closed)
//   405 a method other than GET, HEAD, POST (with Allow; the connection stays open)
//   413 a body over max_body_bytes (closed)      431 a head over max_header_bytes (closed)
//   500 a handler that throws or gives an unusable response (the server goes on)
//   503 the waiting queue is full (with Retry-After)
// A head that has not fully arrived within header_timeout (counted from the connection's
// opening, or from the first byte of a later request), a body not within body_timeout,
// a response not written within write_timeout and a connection idle between requests for
// keep_alive_idle are all closed without an answer. HTTP/1.0 connections close after the
// response unless the request asked for keep-alive. HEAD gets the headers of the GET
// answer (its Content-Length) and no body. Sockets use TCP_NODELAY; the listener
// SO_REUSEADDR.
//
// Thread-safety: Start and Stop from one controlling thread; the handler and both log
// functions are called from many server threads at once and must be thread-safe.

#ifndef VANTIQUERY_HOST_SERVER_HTTP_SERVER_H_
#define VANTIQUERY_HOST_SERVER_HTTP_SERVER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/server/access_log.h"
#include "host/server/http_types.h"
#include "src/frame/result.h"

namespace vantiquery {

// Implemented by the site.
class HttpHandler {
 public:
  virtual ~HttpHandler() = default;

  // Whether answering `request` may wait (on the network, for up to tens of seconds).
  // Called on an I/O thread: decide from the request alone, quickly.
  virtual bool MayWait(const HttpRequest& request) const = 0;

  // The answer to `request`: on an I/O thread when MayWait said false, on a waiting
  // thread otherwise (`request.may_wait` tells which). On an I/O thread it may answer with
  // `continue_where_it_may_wait`, which the waiting pool runs for the answer. An
  // exception is answered 500 and reported to the error log.
  virtual HttpResponse Handle(const HttpRequest& request) = 0;

  // A failure the server caught around the handler's work (a handler or a waiting job
  // that threw), already in the error log: the handler may record it as its own.
  virtual void RecordFault(const std::string& what) { (void)what; }
};

struct HttpServerOptions {
  std::string address = "127.0.0.1";  // an IPv4 or IPv6 address to listen on
  int port = 8080;                    // 0: a free port chosen by the system (see port())
  int io_threads = 2;
  int waiting_threads = 32;
  size_t max_waiting_queue = 1024;
  size_t max_header_bytes = size_t{16} * 1024;  // request line and headers
  size_t max_body_bytes = size_t{64} * 1024;
  std::chrono::seconds header_timeout{10};
  std::chrono::seconds body_timeout{10};
  std::chrono::seconds keep_alive_idle{15};
  std::chrono::seconds write_timeout{30};
  size_t max_connections = 10000;  // connections beyond it are closed as they arrive
};

// Called once per answered request, after its response was written. Must not throw.
using AccessLogFunction = std::function<void(const AccessLogEntry& entry)>;
// Receives one line per fault the server met on its own (a handler that threw, a file
// that could not be opened, an accept that failed), without a line end. Must not throw.
using ErrorLogFunction = std::function<void(std::string_view message)>;

class HttpServer {
 public:
  // REQUIRES: handler is not null; io_threads >= 1; waiting_threads >= 1. Either log
  // function may be empty (nothing is logged).
  HttpServer(HttpServerOptions options, std::shared_ptr<HttpHandler> handler,
             AccessLogFunction access_log, ErrorLogFunction error_log = {});
  ~HttpServer();  // Stop()

  HttpServer(const HttpServer&) = delete;  // owns a socket and threads
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds, listens and starts the threads. Fails, naming the address and port, when it
  // cannot listen. REQUIRES: called once.
  Result<void> Start();

  // The port listened on (the chosen one when options.port was 0); 0 before Start.
  int port() const;

  // Stops accepting, closes every connection (idle ones and those waiting for a
  // handler: their answers are dropped), drops queued waiting requests, waits for the
  // handlers already running to return, and joins every thread. Safe to call more than
  // once, and without Start.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_HTTP_SERVER_H_
