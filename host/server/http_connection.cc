#include "host/server/http_connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "host/server/http_messages.h"
#include "host/server/http_rules.h"

namespace vantiquery {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;

// The first read of a request: enough for a typical request head, small enough that an
// idle keep-alive connection holds little memory.
constexpr size_t kFirstReadBytes = 2048;
// A connection's read buffer grown beyond this (by a large request) is released while the
// connection is idle.
constexpr size_t kKeptBufferBytes = size_t{16} * 1024;
// After a response that closes the connection, what the client still sends is read and
// discarded for a while before closing, so that the close does not reset the connection
// and destroy the response in the client's receive queue (a client told 413 may still be
// sending its body).
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t{256} * 1024;
constexpr size_t kLingerReadBytes = 4096;
constexpr std::string_view kRetryAfterSeconds = "5";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The handler's answer to a request; 500 when it throws. The server's last resort: the
// site formats its own error pages and reports its own faults.
// `answer` for `request`, whatever it throws answered 500 and logged.
template <typename Answer>
HttpResponse Guarded(const ServerShared& shared, const HttpRequest& request, Answer&& answer) {
  std::string failure;
  try {
    return answer();
  } catch (const std::exception& error) {
    failure = "handler failed on " + request.method + " " + request.target + ": " + error.what();
  } catch (...) {
    failure = "handler failed on " + request.method + " " + request.target +
              ": an exception of an unknown type";
  }
  shared.LogError(failure);
  shared.handler->RecordFault(failure);
  return ReasonResponse(500);
}

HttpResponse CallHandler(const ServerShared& shared, const HttpRequest& request) {
  return Guarded(shared, request, [&] { return shared.handler->Handle(request); });
}

}  // namespace

// Connection: one client connection. Everything it does runs on its own strand, one
// step after another: wait for a request, read its head and body, answer it (inline, or
// through the waiting pool), write the answer, and wait again or close.

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerShared& shared, std::string remote_address)
      : stream_(std::move(socket)),
        shared_(shared),
        remote_address_(std::move(remote_address)),
        head_deadline_(SteadyClock::now() + shared.options.header_timeout) {
    ++shared_.connection_count;
  }

  ~Connection() {
    {
      MutexLock lock(shared_.mutex);
      shared_.connections.erase(this);
    }
    --shared_.connection_count;
  }

  Connection(const Connection&) = delete;  // owns a socket
  Connection& operator=(const Connection&) = delete;

  // Registers the connection for Stop and starts waiting for its first request; a server
  // already stopping drops it instead.
  void Start() {
    {
      MutexLock lock(shared_.mutex);
      if (shared_.stopping) return;
      shared_.connections.emplace(this, weak_from_this());
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
  }

  // Closes the connection from any thread (through its strand).
  void PostClose() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
  }

 private:
  // What the access log and the response need of the request being answered.
  struct Exchange {
    SystemClock::time_point time = SystemClock::now();
    SteadyClock::time_point start = SteadyClock::now();
    std::string request_line;
    std::string referer;
    std::string user_agent;
    unsigned version = 11;
    bool keep_alive = false;
    bool head = false;
  };

  // --- reading -------------------------------------------------------------------------

  void WaitForRequest() {
    if (shared_.stopping) return CloseNow();
    if (!first_request_) head_deadline_ = SteadyClock::now() + shared_.options.header_timeout;
    if (buffer_.size() > 0) return ReadHead();  // a pipelined request is already here
    if (first_request_) {
      stream_.expires_at(head_deadline_);
    } else {
      if (buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
      stream_.expires_after(shared_.options.keep_alive_idle);
    }
    stream_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                              self->OnFirstBytes(error, bytes);
                            });
  }

  void OnFirstBytes(beast::error_code error, size_t bytes) {
    // Idle too long, closed by the client, or reset: nothing to answer.
    if (error) return CloseNow();
    buffer_.commit(bytes);
    if (!first_request_) head_deadline_ = SteadyClock::now() + shared_.options.header_timeout;
    ReadHead();
  }

  void ReadHead() {
    parser_.emplace();
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<size_t>(shared_.options.max_header_bytes, UINT32_MAX)));
    parser_->body_limit(shared_.options.max_body_bytes);
    stream_.expires_at(head_deadline_);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnHead(error); });
  }

  void OnHead(beast::error_code error) {
    if (error) return OnReadError(error);
    BeginExchange();
    const auto& message = parser_->get();
    if (!HeadIsAnswerable(message, parser_->chunked())) return Reject(400);
    if (parser_->is_done()) return OnRequest();
    if (message.version() == 11 && ListsToken(message[http::field::expect], "100-continue")) {
      stream_.expires_after(shared_.options.write_timeout);
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code write_error, size_t) {
                          if (write_error) return self->CloseNow();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_after(shared_.options.body_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (error) return self->OnReadError(error);
                       self->OnRequest();
                     });
  }

  void OnReadError(beast::error_code error) {
    // A client that went away, or was too slow: no answer.
    if (error == http::error::end_of_stream || error == http::error::partial_message ||
        error == beast::error::timeout ||
        error.category() != http::make_error_code(http::error::bad_target).category()) {
      return CloseNow();
    }
    BeginExchange();  // keeps what was parsed of the head, for the log
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      return Reject(431);
    }
    if (error == http::error::body_limit) return Reject(413);
    Reject(400);
  }

  // Notes what the log and the answer need of the request whose head was read (as much
  // of it as was parsed).
  void BeginExchange() {
    exchange_ = Exchange();
    if (!parser_) return;
    const auto& message = parser_->get();
    if (message.method_string().empty()) return;  // the request line was not parsed
    const unsigned version = message.version();
    exchange_.request_line = std::string(message.method_string()) + " " +
                             std::string(message.target()) + " HTTP/" +
                             std::to_string(version / 10) + "." + std::to_string(version % 10);
    exchange_.referer = std::string(message[http::field::referer]);
    exchange_.user_agent = std::string(message[http::field::user_agent]);
    if (version == 10 || version == 11) exchange_.version = version;
    exchange_.keep_alive = message.keep_alive();
    exchange_.head = message.method() == http::verb::head;
  }

  // --- answering ------------------------------------------------------------------------

  void OnRequest() {
    HttpRequest request = TakeHttpRequest(parser_->get(), remote_address_);
    parser_.reset();

    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
      HttpResponse refusal = ReasonResponse(405);
      refusal.headers.emplace_back("Allow", "GET, HEAD, POST");
      return Respond(std::move(refusal));
    }

    bool may_wait = false;
    try {
      may_wait = shared_.handler->MayWait(request);
    } catch (const std::exception& error) {
      shared_.LogError("handler failed to classify " + request.method + " " + request.target +
                       ": " + error.what());
      return Respond(ReasonResponse(500));
    } catch (...) {
      shared_.LogError("handler failed to classify " + request.method + " " + request.target +
                       ": an exception of an unknown type");
      return Respond(ReasonResponse(500));
    }
    // What the waiting pool runs for the answer: the handler, or what the handler on the
    // I/O thread left to be done where it may wait.
    std::function<HttpResponse()> continuation;
    if (!may_wait) {
      HttpResponse response = CallHandler(shared_, request);
      if (!response.continue_where_it_may_wait) return Respond(std::move(response));
      continuation = std::move(response.continue_where_it_may_wait);
    }
    request.may_wait = true;

    // The job keeps the connection and the I/O threads' work count alive until its answer
    // is back on the connection's strand.
    auto strand = asio::prefer(stream_.get_executor(), asio::execution::outstanding_work.tracked);
    const bool queued =
        shared_.pool->TrySubmit([self = shared_from_this(), strand, request = std::move(request),
                                 continuation = std::move(continuation)] {
          HttpResponse response = continuation ? Guarded(self->shared_, request, continuation)
                                               : CallHandler(self->shared_, request);
          if (response.continue_where_it_may_wait) {
            self->shared_.LogError("handler asked to wait again on the waiting pool: " +
                                   request.method + " " + request.target);
            response = ReasonResponse(500);
          }
          asio::post(strand, [self, response = std::move(response)]() mutable {
            self->Respond(std::move(response));
          });
        });
    if (!queued) {
      HttpResponse busy = ReasonResponse(503);
      busy.headers.emplace_back("Retry-After", std::string(kRetryAfterSeconds));
      Respond(std::move(busy));
    }
  }

  // Answers 4xx/5xx for a request that cannot be read on, and closes.
  void Reject(int status) {
    exchange_.keep_alive = false;
    Respond(ReasonResponse(status));
  }

  void Respond(HttpResponse response) {
    if (!stream_.socket().is_open()) return;  // closed by Stop while the handler ran
    if (const Result<void> usable = CheckResponse(response); !usable) {
      shared_.LogError("unusable response to \"" + exchange_.request_line +
                       "\": " + usable.error());
      response = ReasonResponse(500);
    }
    bool keep_alive = exchange_.keep_alive && !shared_.stopping;
    for (const auto& [name, value] : response.headers) {
      if (HeaderTextEquals(name, "Connection") && ListsToken(value, "close")) {
        keep_alive = false;
      }
    }
    if (!response.file_path.empty() && response.body.empty()) {
      return SendFile(response, keep_alive);
    }
    // 204 and 304 have no body and no length.
    const bool bodiless = response.status == 204 || response.status == 304;
    const uint64_t length = bodiless ? 0 : response.body.size();
    if (exchange_.head || bodiless) {
      http::response<http::empty_body> message;
      SetResponseHead(message, response, exchange_.version, keep_alive);
      if (!bodiless) message.content_length(length);
      return Send(std::move(message), 0, keep_alive);
    }
    http::response<http::string_body> message;
    SetResponseHead(message, response, exchange_.version, keep_alive);
    message.content_length(length);
    message.body() = std::move(response.body);
    Send(std::move(message), length, keep_alive);
  }

  void SendFile(const HttpResponse& response, bool keep_alive) {
    http::file_body::value_type file;
    beast::error_code error;
    file.open(response.file_path.c_str(), beast::file_mode::scan, error);
    struct stat status {};
    const bool regular =
        !error && ::fstat(file.file().native_handle(), &status) == 0 && S_ISREG(status.st_mode);
    if (!regular) {
      if (error && error != beast::errc::no_such_file_or_directory &&
          error != beast::errc::not_a_directory) {
        shared_.LogError("cannot open " + response.file_path + " to answer \"" +
                         exchange_.request_line + "\": " + error.message());
        return Respond(ReasonResponse(500));
      }
      return Respond(ReasonResponse(404));
    }
    const uint64_t length = file.size();
    if (exchange_.head) {
      http::response<http::empty_body> message;
      SetResponseHead(message, response, exchange_.version, keep_alive);
      message.content_length(length);
      return Send(std::move(message), 0, keep_alive);
    }
    http::response<http::file_body> message;
    SetResponseHead(message, response, exchange_.version, keep_alive);
    message.content_length(length);
    message.body() = std::move(file);
    Send(std::move(message), length, keep_alive);
  }

  template <class Body>
  void Send(http::response<Body> message, uint64_t body_bytes, bool keep_alive) {
    auto outgoing = std::make_shared<http::response<Body>>(std::move(message));
    stream_.expires_after(shared_.options.write_timeout);
    http::async_write(stream_, *outgoing,
                      [self = shared_from_this(), outgoing, body_bytes, keep_alive](
                          beast::error_code error, size_t) {
                        self->LogExchange(outgoing->result_int(), error ? 0 : body_bytes);
                        if (error) return self->CloseNow();
                        if (!keep_alive) return self->Linger();
                        self->first_request_ = false;
                        self->WaitForRequest();
                      });
  }

  void LogExchange(unsigned status, uint64_t body_bytes) {
    if (!shared_.access_log) return;
    AccessLogEntry entry;
    entry.remote_address = remote_address_;
    entry.time = exchange_.time;
    entry.request_line = std::move(exchange_.request_line);
    entry.status = static_cast<int>(status);
    entry.body_bytes = body_bytes;
    entry.referer = std::move(exchange_.referer);
    entry.user_agent = std::move(exchange_.user_agent);
    entry.duration =
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - exchange_.start);
    shared_.access_log(entry);
  }

  // --- closing --------------------------------------------------------------------------

  void Linger() {
    beast::error_code error;
    stream_.socket().shutdown(tcp::socket::shutdown_send, error);
    if (error) return CloseNow();
    linger_left_ = kLingerBytes;
    stream_.expires_after(kLingerTime);
    Drain();
  }

  void Drain() {
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(kLingerReadBytes),
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                              if (error || bytes >= self->linger_left_) return self->CloseNow();
                              self->linger_left_ -= bytes;
                              self->Drain();
                            });
  }

  void CloseNow() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  ServerShared& shared_;
  const std::string remote_address_;
  SteadyClock::time_point head_deadline_;
  bool first_request_ = true;
  Exchange exchange_;
  size_t linger_left_ = 0;
};

void ServeConnection(tcp::socket socket, ServerShared& shared, std::string remote_address) {
  std::make_shared<Connection>(std::move(socket), shared, std::move(remote_address))->Start();
}

void CloseConnections(const std::vector<std::weak_ptr<Connection>>& open) {
  for (const std::weak_ptr<Connection>& weak : open) {
    if (const std::shared_ptr<Connection> connection = weak.lock()) connection->PostClose();
  }
}

}  // namespace vantiquery
