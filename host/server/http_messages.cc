/*
 * Decides whether a parsed request head can be answered, and flattens a whole Beast message into
 * the plain strings of an HttpRequest.
 */
#include "host/server/http_messages.h"

#include <iterator>
#include <utility>

namespace vantiquery {

namespace http = boost::beast::http;

bool HeadIsAnswerable(const http::request_header<>& head, bool chunked) {
  // The empty test comes first because front() on an empty target is undefined.
  if (head.target().empty() || head.target().front() != '/') return false;
  const size_t hosts = head.count(http::field::host);
  if (hosts > 1 || (head.version() == 11 && hosts == 0)) return false;
  return head.count(http::field::transfer_encoding) == 0 || chunked;
}

HttpRequest TakeHttpRequest(http::request<http::string_body>& message,
                            const std::string& remote_address) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const size_t question = request.target.find('?');
  // Without a '?', npos makes this the whole target. "/a?b=1?c" splits at the first one: path
  // "/a", query "b=1?c".
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  request.headers.reserve(static_cast<size_t>(std::distance(message.begin(), message.end())));
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = std::move(message.body());
  request.remote_address = remote_address;
  // Beast holds HTTP/1.1 as 11, so the remainder is the minor version 1.
  request.http_minor = static_cast<int>(message.version() % 10);
  return request;
}

}  // namespace vantiquery
