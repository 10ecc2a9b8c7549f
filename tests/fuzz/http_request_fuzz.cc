// A request of any bytes, as the server reads it and the site's router answers it on an
// I/O thread: the head parser with the server's limits, the checks of a head the server
// answers, the request as the pages get it, and the router's answer, which has a real
// status, headers that cannot split a response, and nothing found for a path that
// climbs out of its folder.
//
// The site is the demo's, in a folder of its own, its engines at an address nothing
// answers. Requests whose route fetches from the network (or that a page moves to the
// waiting threads) are parsed and routed but not run: the target never leaves the
// machine.

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/config/site_config.h"
#include "host/demo/demo_engines.h"
#include "host/encoding/query_string.h"
#include "host/server/http_messages.h"
#include "host/server/http_server.h"
#include "host/site/site.h"
#include "host/site_router.h"
#include "tests/fuzz/fuzz_support.h"

namespace vantiquery {
namespace {

using fuzz::Require;

// The demo site in a folder of its own, removed when the run ends (after the site, which
// writes its figures there as it closes).
class OpenedSite {
 public:
  OpenedSite() {
    Result<SiteConfig> config =
        ReadSiteConfig(folder_.path(), DemoSiteToml(), "the demo's site.toml");
    Require(config.ok(), "the demo's site.toml reads");
    DemoAddress(*config, "127.0.0.1:9");  // the discard port: nothing answers there
    Result<std::unique_ptr<Site>> opened =
        Site::Open(std::move(*config), [](const std::string&) {});
    if (!opened.ok()) std::fprintf(stderr, "fuzz: %s\n", opened.error().c_str());
    Require(opened.ok(), "the demo site opens");
    Result<std::shared_ptr<SiteRouter>> router =
        SiteRouter::Create(std::shared_ptr<Site>(std::move(*opened)));
    Require(router.ok(), "the demo site's router is made");
    router_ = std::move(*router);
  }
  SiteRouter& router() const { return *router_; }

 private:
  fuzz::ScratchFolder folder_{"vantiquery-fuzz-site"};
  std::shared_ptr<SiteRouter> router_;
};

const OpenedSite& TheSite() {
  static const OpenedSite site;
  return site;
}

bool SplitsAResponse(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (const unsigned char c : name) {
    if (c <= 32 || c >= 127 ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
            std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Whether a path, as sent or percent-decoded, has a ".." part.
bool Climbs(std::string_view path) {
  const auto climbs = [](std::string_view text) {
    for (size_t at = text.find(".."); at != std::string_view::npos; at = text.find("..", at + 1)) {
      const bool starts = at == 0 || text[at - 1] == '/' || text[at - 1] == '\\';
      const bool ends = at + 2 == text.size() || text[at + 2] == '/' || text[at + 2] == '\\';
      if (starts && ends) return true;
    }
    return false;
  };
  return climbs(path) || climbs(PercentDecodePath(path));
}

void CheckAnswer(const HttpRequest& request, const HttpResponse& response) {
  Require(response.status >= 100 && response.status <= 599, "an answer has a real status");
  for (const auto& [name, value] : response.headers) {
    Require(IsToken(name), "a header's name is a token");
    Require(!SplitsAResponse(value), "a header's value holds no line break");
  }
  if (Climbs(request.path)) {
    Require(response.status >= 300, "a path that climbs out of its folder is not served");
  }
}

}  // namespace
}  // namespace vantiquery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace http = boost::beast::http;
  using namespace vantiquery;
  const OpenedSite& site = TheSite();
  const HttpServerOptions limits;

  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
  parser.body_limit(limits.max_body_bytes);
  parser.eager(true);
  boost::beast::error_code error;
  size_t used = 0;
  while (used < size && !parser.is_done()) {
    const size_t taken = parser.put(boost::asio::buffer(data + used, size - used), error);
    if (error || taken == 0) break;
    used += taken;
  }
  if (error == http::error::need_more) error = {};
  if (!parser.is_header_done() || error) return 0;
  if (!HeadIsAnswerable(parser.get(), parser.chunked())) return 0;
  if (!parser.is_done()) return 0;  // the body is still to come

  HttpRequest request = TakeHttpRequest(parser.get(), "127.0.0.1");
  request.may_wait = site.router().MayWait(request);
  if (request.may_wait) return 0;  // it would fetch from the network
  const HttpResponse response = site.router().Handle(request);
  CheckAnswer(request, response);
  return 0;
}
