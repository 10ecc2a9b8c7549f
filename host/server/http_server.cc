#include "host/server/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/server/http_connection.h"
#include "host/server/waiting_pool.h"

namespace vantiquery {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// An accept that failed (out of file descriptors) is retried after this pause rather than
// at once, which would spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

std::string EndpointName(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
         std::to_string(endpoint.port());
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(HttpServerOptions options, std::shared_ptr<HttpHandler> handler,
       AccessLogFunction access_log, ErrorLogFunction error_log)
      : contexts_(MakeContexts(options.io_threads)),
        acceptor_(asio::make_strand(*contexts_.front())),
        retry_timer_(acceptor_.get_executor()) {
    shared_.options = std::move(options);
    shared_.handler = std::move(handler);
    shared_.access_log = std::move(access_log);
    shared_.error_log = std::move(error_log);
  }

  // Stop throws only when a thread cannot be joined or memory runs out, where ending the
  // process is the answer.
  ~Impl() { Stop(); }  // NOLINT(bugprone-exception-escape)

  Result<void> Start() {
    const HttpServerOptions& options = shared_.options;
    const std::string wanted = options.address + ":" + std::to_string(options.port);
    beast::error_code error;
    const asio::ip::address address = asio::ip::make_address(options.address, error);
    if (error) return Failure("cannot listen on " + wanted + ": not an IP address");
    if (options.port < 0 || options.port > 65535) {
      return Failure("cannot listen on " + wanted + ": not a port number");
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    const std::string name = EndpointName(endpoint);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      return Failure("cannot listen on " + name + ": " + error.message());
    }
    const tcp::endpoint bound = acceptor_.local_endpoint(error);
    port_ = bound.port();
    listen_name_ = EndpointName(bound);

    pool_ = std::make_unique<WaitingPool>(options.waiting_threads, options.max_waiting_queue,
                                          [this](const std::string& what) {
                                            shared_.LogError(what);
                                            shared_.handler->RecordFault(what);
                                          });
    shared_.pool = pool_.get();
    Accept();
    // Each I/O thread runs an event loop of its own over the connections given to it: a
    // connection's work never wakes another I/O thread.
    threads_.reserve(contexts_.size());
    for (const std::unique_ptr<asio::io_context>& context : contexts_) {
      work_.push_back(asio::make_work_guard(*context));
      threads_.emplace_back([&context = *context] { context.run(); });
    }
    return {};
  }

  int port() const { return port_; }

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    std::vector<std::weak_ptr<Connection>> open;
    {
      MutexLock lock(shared_.mutex);
      shared_.stopping = true;
      open.reserve(shared_.connections.size());
      for (const auto& entry : shared_.connections) open.push_back(entry.second);
    }
    if (threads_.empty()) return;  // never started
    // Queued waiting requests are dropped first, so that none starts once Stop has begun.
    pool_->Close();
    asio::post(acceptor_.get_executor(), [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      retry_timer_.cancel();
    });
    CloseConnections(open);
    // Running handlers finish; their answers go to connections already closed.
    pool_->Stop();
    // With the listener and every socket closed, the I/O threads run out of work and return.
    work_.clear();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(int count) {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < std::max(count, 1); ++i) {
      contexts.push_back(std::make_unique<asio::io_context>(1));
    }
    return contexts;
  }

  // New connections go to the event loops in turn.
  void Accept() {
    asio::io_context& next = *contexts_[next_context_++ % contexts_.size()];
    acceptor_.async_accept(asio::make_strand(next),
                           [this](beast::error_code error, tcp::socket socket) {
                             OnAccept(error, std::move(socket));
                           });
  }

  void OnAccept(beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || shared_.stopping) return;
    if (error) {
      shared_.LogError("accepting a connection on " + listen_name_ + " failed: " + error.message());
      retry_timer_.expires_after(kAcceptRetryDelay);
      retry_timer_.async_wait([this](beast::error_code wait_error) {
        if (!wait_error && !shared_.stopping) Accept();
      });
      return;
    }
    beast::error_code ignored;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error || shared_.connection_count >= shared_.options.max_connections) {
      socket.close(ignored);
    } else {
      socket.set_option(tcp::no_delay(true), ignored);
      ServeConnection(std::move(socket), shared_, peer.address().to_string());
    }
    Accept();
  }

  // Declared first, destroyed last: connections still held by the I/O context's pending
  // handlers reach it as they are destroyed.
  ServerShared shared_;
  std::vector<std::unique_ptr<asio::io_context>> contexts_;  // one per I/O thread
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  size_t next_context_ = 0;  // used on the acceptor's strand
  tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;  // used on the acceptor's strand
  std::unique_ptr<WaitingPool> pool_;
  std::vector<std::thread> threads_;
  std::atomic<int> port_{0};
  std::string listen_name_;
  bool stopped_ = false;
};

HttpServer::HttpServer(HttpServerOptions options, std::shared_ptr<HttpHandler> handler,
                       AccessLogFunction access_log, ErrorLogFunction error_log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(access_log),
                                   std::move(error_log))) {}

HttpServer::~HttpServer() = default;

Result<void> HttpServer::Start() { return impl_->Start(); }

int HttpServer::port() const { return impl_->port(); }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace vantiquery