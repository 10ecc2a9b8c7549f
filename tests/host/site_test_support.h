// What the tests of the site's pages share: the demo engines on a loopback port (counting
// the requests each address gets), a copy of the demo site in a fresh folder, the site
// opened over it, and requests handed to its SiteRouter directly.

#ifndef VANTIQUERY_TESTS_HOST_SITE_TEST_SUPPORT_H_
#define VANTIQUERY_TESTS_HOST_SITE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/config/site_config.h"
#include "host/demo/demo_engines.h"
#include "host/encoding/code_pages.h"
#include "host/encoding/query_string.h"
#include "host/search/search_flow.h"
#include "host/server/http_server.h"
#include "host/site/site.h"
#include "host/site_router.h"
#include "src/frame/code_page_936.h"
#include "src/frame/mutex.h"
#include "src/frame/page_context.h"
#include "src/frame/percent_encoding.h"
#include "src/frame/text.h"
#include "tests/fakes/manual_env.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {

// The demo engines, counting the requests each path gets (and from each address), and
// answering as engines that guard themselves do when a test says so.
class CountingDemoEngines : public HttpHandler {
 public:
  bool MayWait(const HttpRequest& request) const override { return engines_.MayWait(request); }
  HttpResponse Handle(const HttpRequest& request) override {
    {
      MutexLock lock(mutex_);
      ++counts_[request.path];
      const int from_address = ++counts_from_[{request.path, request.remote_address}];
      if (failing_.contains(request.path)) {
        HttpResponse failure;
        failure.status = 503;
        failure.body = "down for maintenance";
        return failure;
      }
      if (const auto allowed = block_after_.find(request.path);
          allowed != block_after_.end() && from_address > allowed->second) {
        HttpResponse blocked;
        blocked.status = 429;
        blocked.headers.emplace_back("Retry-After", "300");
        blocked.body = "too many requests from " + request.remote_address;
        return blocked;
      }
      if (to_verification_.contains(request.path)) {
        HttpResponse redirect;
        redirect.status = 302;
        redirect.headers.emplace_back("Location", "/verify?from=" + request.path);
        return redirect;
      }
      if (request.path == "/verify") {
        HttpResponse verify;
        verify.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        verify.body = "<!DOCTYPE html><title>安全验证</title><p>请输入验证码</p>";
        return verify;
      }
    }
    return engines_.Handle(request);
  }
  // From now on `path` answers 429 to an address that asked it `allowed` times already, as
  // an engine that counts its askers by address does.
  void BlockEachAddressAfter(const std::string& path, int allowed) {
    MutexLock lock(mutex_);
    block_after_[path] = allowed;
  }
  // From now on `path` sends its askers to the verification page /verify.
  void RedirectToVerification(const std::string& path) {
    MutexLock lock(mutex_);
    to_verification_.insert(path);
  }
  // How often `address` asked for `path`.
  int CountFrom(const std::string& path, const std::string& address) const {
    MutexLock lock(mutex_);
    const auto found = counts_from_.find({path, address});
    return found == counts_from_.end() ? 0 : found->second;
  }
  // From now on `path` is answered 503, as an engine that is down answers.
  void Fail(const std::string& path) {
    MutexLock lock(mutex_);
    failing_.insert(path);
  }
  int Count(const std::string& path) const {
    MutexLock lock(mutex_);
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }
  int Total() const {
    MutexLock lock(mutex_);
    int total = 0;
    for (const auto& [path, count] : counts_) total += count;
    return total;
  }
  void set_address(std::string address) { engines_.set_address(std::move(address)); }

 private:
  DemoEngines engines_{""};
  mutable Mutex mutex_;
  std::map<std::string, int> counts_ GUARDED_BY(mutex_);
  std::map<std::pair<std::string, std::string>, int> counts_from_ GUARDED_BY(mutex_);
  std::set<std::string> failing_ GUARDED_BY(mutex_);
  std::map<std::string, int> block_after_ GUARDED_BY(mutex_);
  std::set<std::string> to_verification_ GUARDED_BY(mutex_);
};

// `text` percent-encoded as a browser's form sends it from a page in `code_page`.
inline std::string FormEncoded(std::u16string_view text, int code_page = kCodePageGbk) {
  return PercentEncode(EncodeForCodePage(text, code_page), [](unsigned char byte) {
    return IsAsciiAlphanumeric(byte) || byte == '-' || byte == '_' || byte == '.';
  });
}

// A form body (or query) of `fields`, in `code_page`.
inline std::string FormBody(const std::vector<std::pair<std::u16string, std::u16string>>& fields,
                            int code_page = kCodePageGbk) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += FormEncoded(name, code_page) + "=" + FormEncoded(value, code_page);
  }
  return body;
}

// The value of the first header `name` of `response` (ASCII case ignored); "" when absent.
inline std::string HeaderOf(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (EqualsIgnoringAsciiCase(Utf8ToUtf16(key), Utf8ToUtf16(name))) return value;
  }
  return "";
}

// The body of `response` read in `code_page`, as UTF-8.
inline std::string BodyText(const HttpResponse& response, int code_page = kCodePageGbk) {
  return Utf16ToUtf8(DecodeInCodePage(response.body, code_page));
}

// The body of `response` read in the charset its Content-Type names (GBK or UTF-8), as
// UTF-8.
inline std::string ResponseText(const HttpResponse& response) {
  const bool gbk = HeaderOf(response, "Content-Type").ends_with("charset=gbk");
  return BodyText(response, gbk ? kCodePageGbk : kCodePageUtf8);
}

// How often `part` occurs in `text`.
// The first incident reference ("R" digits "-" digits) in `text`, or "".
inline std::string IncidentReference(const std::string& text) {
  static const std::regex kReference("R[0-9]+-[0-9]+");
  std::smatch found;
  return std::regex_search(text, found, kReference) ? found.str() : std::string();
}

inline size_t Occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The text between the first `start` in `text` and the `end` that follows it; "" when
// either is missing.
inline std::string Between(std::string_view text, std::string_view start, std::string_view end) {
  const size_t from = text.find(start);
  if (from == std::string_view::npos) return "";
  const size_t to = text.find(end, from + start.size());
  if (to == std::string_view::npos) return "";
  return std::string(text.substr(from + start.size(), to - from - start.size()));
}

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.io_threads = 1;
    options.waiting_threads = 8;
    demo_server_ = std::make_unique<HttpServer>(options, demo_, nullptr);
    const Result<void> listening = demo_server_->Start();
    ASSERT_TRUE(listening.ok()) << listening.error();
    demo_address_ = "127.0.0.1:" + std::to_string(demo_server_->port());
    demo_->set_address(demo_address_);

    const std::filesystem::path source(VANTIQUERY_SOURCE_DIR);
    std::filesystem::copy_file(source / "site/demo/site.toml", folder_ / "site.toml");
    std::filesystem::copy(source / "site/static", folder_ / "static",
                          std::filesystem::copy_options::recursive);
  }

  void TearDown() override { demo_server_->Stop(); }

  // Opens the demo site of the folder, its configuration first changed by `edit`, with
  // the classes of `more_classes` registered over the library's.
  void OpenSite(const std::function<void(SiteConfig&)>& edit = {},
                const std::function<void(ClassRegistry&)>& more_classes = {}) {
    Result<SiteConfig> loaded = LoadSiteConfig(folder_.path());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    SiteConfig config = std::move(*loaded);
    DemoAddress(config, demo_address_);
    // The slow engine answers after a fifth of a second rather than two: still the last.
    ASSERT_EQ(config.engines.size(), 4u);
    config.engines[2].url =
        Utf16ToUtf8(ReplaceAll(Utf8ToUtf16(config.engines[2].url), u"/slow/", u"/timed/200/"));
    // The tests ask the engines far more often than a site would: limits that never bite,
    // unless a test sets its own.
    for (EngineConfig& engine : config.engines) {
      engine.max_concurrent = 1000;
      engine.max_per_second = 100000;
    }
    config.harvest.client_per_minute = 1e6;
    config.harvest.client_burst = 100000;
    config.harvest.max_in_flight = 1000;
    if (edit) edit(config);
    code_page_ = config.site.code_page;
    Result<std::unique_ptr<Site>> opened = Site::Open(
        std::move(config),
        [this](const std::string& line) {
          MutexLock lock(log_mutex_);
          log_.push_back(line);
        },
        more_classes, env_);
    ASSERT_TRUE(opened.ok()) << opened.error();
    site_ = std::move(*opened);
    Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(site_);
    ASSERT_TRUE(router.ok()) << router.error();
    router_ = std::move(*router);
  }

  static HttpRequest Request(std::string method, const std::string& target,
                             std::vector<std::pair<std::string, std::string>> headers = {},
                             std::string body = "") {
    HttpRequest request;
    request.method = std::move(method);
    request.target = target;
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    request.headers = {{"Host", "127.0.0.1:8080"}};
    for (auto& header : headers) request.headers.push_back(std::move(header));
    request.body = std::move(body);
    request.remote_address = "127.0.0.1";
    return request;
  }

  // The router's answer to `request` as the server gets it: on an I/O thread first when
  // the route says so, then what the page left to be done where it may wait.
  HttpResponse Dispatch(HttpRequest request) {
    request.may_wait = router_->MayWait(request);
    HttpResponse response = router_->Handle(request);
    if (!response.continue_where_it_may_wait) return response;
    EXPECT_FALSE(request.may_wait) << "a page on the waiting pool asked to move there";
    HttpResponse continued = response.continue_where_it_may_wait();
    EXPECT_FALSE(static_cast<bool>(continued.continue_where_it_may_wait))
        << "a page asked to move to the waiting pool twice";
    return continued;
  }

  HttpResponse Get(const std::string& target,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Dispatch(Request("GET", target, std::move(headers)));
  }

  // A GET as a browser makes it: with the cookies the site set in earlier answers to
  // BrowserGet (the harvest tokens of the searches it started), keeping the new ones.
  HttpResponse BrowserGet(const std::string& target) {
    std::string cookies;
    {
      MutexLock lock(jar_mutex_);
      for (const auto& [name, value] : jar_) {
        if (!cookies.empty()) cookies += "; ";
        cookies += name + "=" + value;
      }
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!cookies.empty()) headers.emplace_back("Cookie", cookies);
    HttpResponse response = Dispatch(Request("GET", target, std::move(headers)));
    for (const auto& [name, value] : response.headers) {
      if (name != "Set-Cookie") continue;
      const std::string pair = value.substr(0, value.find(';'));
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) continue;
      MutexLock lock(jar_mutex_);
      jar_[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return response;
  }

  // A whole search on the server, as the JSON interface runs it, from this machine.
  SearchRun RunSearchHere(const std::u16string& keyword, bool anew = false,
                          const HarvestProgress& progress = {}) {
    return RunSearch(*site_, router_->harvests(), keyword, anew, "127.0.0.1", progress);
  }

  // A form POST (application/x-www-form-urlencoded).
  HttpResponse Post(const std::string& target, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Dispatch(Request("POST", target, std::move(headers), std::move(body)));
  }

  // The body of a page of the site, as UTF-8.
  std::string PageText(const HttpResponse& response) const {
    return BodyText(response, code_page_);
  }

  std::vector<std::string> Log() const {
    MutexLock lock(log_mutex_);
    return log_;
  }

  std::string DemoUrl(std::string_view path) const {
    return "http://" + demo_address_ + std::string(path);
  }

  TestFolder folder_;
  // The site's clocks and threads, which a test may move on or make fail.
  std::shared_ptr<ManualEnv> env_ = std::make_shared<ManualEnv>();
  std::shared_ptr<CountingDemoEngines> demo_ = std::make_shared<CountingDemoEngines>();
  std::unique_ptr<HttpServer> demo_server_;
  std::string demo_address_;
  mutable Mutex log_mutex_;
  std::vector<std::string> log_ GUARDED_BY(log_mutex_);  // outlives the site that writes it
  std::shared_ptr<Site> site_;
  std::shared_ptr<SiteRouter> router_;
  Mutex jar_mutex_;
  std::map<std::string, std::string> jar_ GUARDED_BY(jar_mutex_);  // BrowserGet's cookies
  int code_page_ = kCodePageGbk;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_HOST_SITE_TEST_SUPPORT_H_
