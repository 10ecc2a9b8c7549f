/*
 * Speaks HTTP over a bare loopback socket. Send writes the caller's bytes unchanged, and Receive,
 * the one step that fills pending_, polls before each recv so that a silent server cannot hold it
 * past the deadline. ReadResponse cuts one response off the front of pending_ and leaves the rest,
 * while ReadAvailable empties it. WaitForClose reads the socket itself and leaves pending_ alone.
 */
#include "tests/server/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace vantiquery {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower needs a value that fits unsigned char (or EOF); a plain char above 0x7F may be
    // negative, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RawHttpResponse::Header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (EqualsIgnoringCase(header_name, name)) return value;
  }
  return std::nullopt;
}

RawHttpClient::RawHttpClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("raw client: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The destructor does not run when a constructor throws, so the socket must be closed here
  // before the throw.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("raw client: cannot connect to 127.0.0.1:" + std::to_string(port));
  }
}

RawHttpClient::~RawHttpClient() { ::close(fd_); }

bool RawHttpClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went and goes on. Without
    // MSG_NOSIGNAL a closed peer could raise SIGPIPE and end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool RawHttpClient::Receive(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd poll_fd{fd_, POLLIN, 0};
  if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[16384];
  const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
  if (received <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(received));
  return true;
}

std::optional<RawHttpResponse> RawHttpClient::ReadResponse(bool head_request,
                                                           std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  size_t head_end;
  // Looks in pending_ before waiting, because a pipelined response may already be there whole.
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Receive(deadline)) return std::nullopt;
  }
  RawHttpResponse response;
  const std::string head = pending_.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  response.status_line = head.substr(0, line_end);
  // The shortest line accepted is like "HTTP/1.1 200": 12 characters, with the code at offset 9.
  if (response.status_line.size() < 12) return std::nullopt;
  response.status = std::stoi(response.status_line.substr(9, 3));
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // The last header has no line end in head, so line_end is npos there; the count is then huge
    // and substr clips it to the end.
    const std::string line = head.substr(start, line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    response.headers.emplace_back(line.substr(0, colon), value);
  }
  size_t length = 0;
  if (const auto content_length = response.Header("Content-Length"); content_length) {
    length = std::stoul(*content_length);
  }
  // These answers may announce a length but carry no body; waiting for one would use up the
  // deadline.
  if (head_request || response.status == 204 || response.status == 304) length = 0;
  const size_t body_start = head_end + 4;
  while (pending_.size() < body_start + length) {
    if (!Receive(deadline)) return std::nullopt;
  }
  response.body = pending_.substr(body_start, length);
  // Erased only once the body is whole, so a time out above keeps the bytes for another call.
  pending_.erase(0, body_start + length);
  return response;
}

bool RawHttpClient::WaitForClose(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[16384];
    const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
    if (received <= 0) return true;  // closed (0) or reset (-1)
  }
}

// While the connection stays open and healthy this takes all of patience, since only a failed
// Receive ends the loop. Bytes left over by an earlier ReadResponse come first.
std::string RawHttpClient::ReadAvailable(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (Receive(deadline)) {
  }
  std::string bytes;
  bytes.swap(pending_);
  return bytes;
}

std::string GetRequest(std::string_view target, std::string_view extra_headers) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra_headers) +
         "\r\n";
}

}  // namespace vantiquery
