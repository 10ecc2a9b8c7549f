/*
 * Serves canned responses over loopback sockets, one request per connection. The constructor binds
 * and starts an accept thread, which gives each connection a thread of its own running Serve.
 * Serve reads the request head, logs it and copies the matching response under the mutex, then
 * waits and sends with the mutex released. Waits are cut into short slices that check the stop
 * flag, which is how the destructor can join threads that are deliberately silent.
 */
#include "tests/fakes/fixture_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vantiquery {
namespace {

// The longest a wait goes without looking at stopping_; raising it makes the destructor slower.
constexpr auto kPollSlice = std::chrono::milliseconds(20);

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// send may take only part of the data, so the loop goes on with the rest: of 10 bytes with 4
// taken, 6 remain. MSG_NOSIGNAL turns a client that hung up into a false result; otherwise SIGPIPE
// could end the whole test process.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

}  // namespace

FixtureHttpServer::FixtureHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fixture server: socket failed");
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    // A constructor that throws gets no destructor call, so the socket is closed by hand first.
    throw std::runtime_error("fixture server: cannot listen on 127.0.0.1");
  }
  // Binding to port 0 lets the system choose, and getsockname reads the choice back.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, once the socket and port are ready; a throw above therefore leaves no running
  // thread behind.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FixtureHttpServer::~FixtureHttpServer() {
  stopping_ = true;
  // The acceptor is joined first so that no connection can be added after the list is taken.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    MutexLock lock(mutex_);
    // The threads are moved out and joined without the mutex, because Serve may still need it to
    // finish; joining under the lock could deadlock.
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  ::close(listen_fd_);
}

void FixtureHttpServer::Route(const std::string& path, FixtureResponse response) {
  MutexLock lock(mutex_);
  routes_[path] = std::move(response);
}

std::string FixtureHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<FixtureRequest> FixtureHttpServer::Requests() const {
  MutexLock lock(mutex_);
  return requests_;
}

bool FixtureHttpServer::SleepUnlessStopping(std::chrono::milliseconds duration) const {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    // Sleeps one slice or the time left, whichever is shorter: 50 ms becomes about 20, 20 and 11.
    // The extra millisecond makes up for the cast rounding down, which would otherwise spin with
    // sleeps of zero near the end.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        kPollSlice, std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now()) +
                        std::chrono::milliseconds(1)));
  }
  return !stopping_;
}

void FixtureHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd poll_fd{listen_fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    MutexLock lock(mutex_);
    // The thread owns fd and closes it whichever way Serve returns. Finished threads stay in the
    // list until the destructor joins them.
    connections_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

void FixtureHttpServer::Serve(int fd) {
  // Read the request head (no request the library sends has a body).
  std::string head;
  char buffer[4096];
  // The head may arrive in pieces, so the blank line is searched for in all that has been read. A
  // client that closes before it is complete leaves no entry in the log.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd poll_fd{fd, POLLIN, 0};
    if (stopping_) return;
    if (::poll(&poll_fd, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) return;
    head.append(buffer, static_cast<size_t>(received));
  }
  FixtureRequest request;
  sockaddr_in peer{};
  socklen_t peer_size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr) request.peer = text;
  }
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4.
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  for (size_t start = line_end + 2; start < head.size();) {
    const size_t end = head.find("\r\n", start);
    if (end == start || end == std::string::npos) break;
    const std::string line = head.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // A header sent twice reads as one, its values joined, as HTTP has it.
      auto [entry, inserted] = request.headers.emplace(Lower(line.substr(0, colon)), value);
      if (!inserted) entry->second += ", " + value;
    }
    start = end + 2;
  }
  const std::string path = request.target.substr(0, request.target.find('?'));
  FixtureResponse response;
  {
    MutexLock lock(mutex_);
    // Logged before any answer goes out, so a client that has its response will find its request
    // in Requests().
    requests_.push_back(request);
    const auto found = routes_.find(path);
    if (found != routes_.end()) {
      response = found->second;
    } else {
      response.status = 404;
      response.body = "not found";
    }
  }
  if (response.never_answer) {
    // Holds the connection open and silent; stopping the server ends the wait early.
    SleepUnlessStopping(std::chrono::hours(1));
    return;
  }
  if (!SleepUnlessStopping(response.delay)) return;

  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(ReasonPhrase(response.status)) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  const bool head_request = request.method == "HEAD";
  // Chunked takes precedence over the other body modes. close_delimited only drops the length, so
  // it can be combined with a stall or a trickle.
  if (response.chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
  } else if (response.close_delimited) {
    out += "\r\n";
  } else {
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  }
  // A HEAD request gets the same headers, the body's length included, but no body.
  if (!SendAll(fd, out) || head_request) return;
  if (response.chunked) {
    constexpr size_t kChunk = 64 * 1024;
    for (size_t offset = 0; offset < response.body.size(); offset += kChunk) {
      const std::string_view piece = std::string_view(response.body).substr(offset, kChunk);
      char size_line[32];
      // Each chunk starts with its size in hexadecimal: a body of 100000 bytes goes out as 10000
      // (65536 bytes) and 86a0 (34464), then the closing chunk of size 0.
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      if (!SendAll(fd, size_line) || !SendAll(fd, piece) || !SendAll(fd, "\r\n")) return;
    }
    SendAll(fd, "0\r\n\r\n");
  } else if (response.stall_after_bytes) {
    // A stall point beyond the end sends the whole body and then keeps the connection open.
    const size_t sent = std::min(*response.stall_after_bytes, response.body.size());
    if (!SendAll(fd, std::string_view(response.body).substr(0, sent))) return;
    SleepUnlessStopping(std::chrono::hours(1));
    return;
  } else if (response.trickle.count() > 0) {
    for (const char c : response.body) {
      if (!SendAll(fd, std::string_view(&c, 1)) || !SleepUnlessStopping(response.trickle)) return;
    }
  } else {
    SendAll(fd, response.body);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace vantiquery
