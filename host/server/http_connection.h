// The connection of the HTTP server (private to host/server): what the server, its
// connections and its waiting jobs share, and serving one connection.
//
// Thread-safety: ServerShared's members say how they are shared; everything a connection
// does runs on its own strand.

#ifndef VANTIQUERY_HOST_SERVER_HTTP_CONNECTION_H_
#define VANTIQUERY_HOST_SERVER_HTTP_CONNECTION_H_

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/server/http_server.h"
#include "host/server/waiting_pool.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class Connection;

struct ServerShared {
  HttpServerOptions options;
  std::shared_ptr<HttpHandler> handler;
  AccessLogFunction access_log;
  ErrorLogFunction error_log;
  WaitingPool* pool = nullptr;  // set by Start, before any connection exists

  // Set under `mutex`, so that a connection registers before Stop looks or not at all.
  std::atomic<bool> stopping{false};
  std::atomic<size_t> connection_count{0};
  Mutex mutex;
  // The open connections, for Stop to close.
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> connections GUARDED_BY(mutex);

  void LogError(std::string_view message) const {
    if (error_log) error_log(message);
  }
};

// Serves the connection `socket` from `remote_address` until it closes: reads its
// requests, answers them through the handler (inline or on the waiting pool) and writes
// the answers. A server already stopping closes it at once.
void ServeConnection(boost::asio::ip::tcp::socket socket, ServerShared& shared,
                     std::string remote_address);

// Closes each of `open` that is still open, from any thread (through its strand).
void CloseConnections(const std::vector<std::weak_ptr<Connection>>& open);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_HTTP_CONNECTION_H_
