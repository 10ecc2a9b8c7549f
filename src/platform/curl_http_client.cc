#include "src/platform/curl_http_client.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/percent_encoding.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/destination_policy.h"

namespace vantiquery {
namespace {

using SteadyClock = std::chrono::steady_clock;

void InitializeCurlOnce() {
  static std::once_flag once;
  // Global set-up must be finished before other threads use libcurl; call_once makes concurrent
  // first callers wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// With these deleters the handle and the header list are freed on the paths where Fail throws as
// well.
struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A URL with spaces and bytes above 0x7F percent-encoded, as a browser sends it.
std::string EncodeUrl(std::u16string_view url) {
  // A percent sign is left as it is, so parts already encoded are not encoded twice: "/a b%20c"
  // becomes "/a%20b%20c".
  return PercentEncode(Utf16ToUtf8(url),
                       [](unsigned char byte) { return byte <= 0x7F && byte != ' '; });
}

// A control character cannot stand in an address; libcurl would stop reading the address
// at a NUL and fetch another page than the one named.
bool IsControlUnit(char16_t c) { return c < 0x20 || c == 0x7F; }

// The host name of an absolute address, lowered; "" when it has none.
std::string HostOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  if (parsed == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return "";
  }
  std::string text = host;
  curl_free(host);
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return text;
}

// `location` (a redirect's Location, maybe relative) as an absolute address against
// `base`; "" when it is none.
std::string ResolveAgainst(const std::string& base, std::string_view location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* url = nullptr;
  const std::string target(location);
  if (parsed == nullptr ||
      curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, target.c_str(), CURLU_URLENCODE) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_URL, &url, 0) != CURLUE_OK) {
    return "";
  }
  std::string text = url;
  curl_free(url);
  return text;
}

// Why `host` is no public destination (it resolves to a non-public address, or not at
// all); nothing when every address it resolves to is public. For addresses asked for
// through a proxy, which the client never connects to itself.
std::optional<std::string> NonPublicHost(const std::string& host) {
  std::string name = host;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return host + " does not resolve";
  }
  std::optional<std::string> reason;
  for (const addrinfo* entry = found; entry != nullptr && !reason; entry = entry->ai_next) {
    reason = NonPublicDestination(entry->ai_addr, entry->ai_addrlen);
  }
  ::freeaddrinfo(found);
  return reason;
}

bool IsHeaderNameUnit(char16_t c) {
  static constexpr std::u16string_view kSeparators = u"()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7F && kSeparators.find(c) == std::u16string_view::npos;
}

// The redirects an exchange follows at most.
constexpr size_t kMaxRedirects = 10;

// Whether one of `lines` ("Name: value", or "Name;" for an empty value) is a header named
// `name`, ASCII case ignored.
bool NamesHeader(std::span<const std::string> lines, std::string_view name) {
  const std::u16string lowered = AsciiLower(Utf8ToUtf16(name));
  return std::any_of(lines.begin(), lines.end(), [&lowered](const std::string& header) {
    const size_t end = header.find_first_of(":;");
    return AsciiLower(Utf8ToUtf16(std::string_view(header).substr(0, end))) == lowered;
  });
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(HttpClientSettings settings, std::u16string class_name)
      : settings_(std::move(settings)), class_name_(std::move(class_name)) {}
  // A body still held at the end would otherwise keep its share of the budget taken.
  ~CurlHttpClient() override { ReleaseBody(); }

  CurlHttpClient(const CurlHttpClient&) = delete;  // holds a share of the budget
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::u16string_view ClassName() const override { return class_name_; }

  void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                   int32_t receive_ms) override {
    // All four values are checked before the first is stored, so a refused call leaves the earlier
    // time-outs in force.
    for (const int32_t value : {resolve_ms, connect_ms, send_ms, receive_ms}) {
      if (value < 0) Fail(kInvalidProcedureCall, "a negative time-out");
    }
    resolve_ms_ = resolve_ms;
    connect_ms_ = connect_ms;
    send_ms_ = send_ms;
    receive_ms_ = receive_ms;
  }

  // Zero sets no extra limit; Configure then uses the bound derived from the separate time-outs.
  void SetTotalTimeout(int32_t total_ms) override {
    if (total_ms < 0) Fail(kInvalidProcedureCall, "a negative time-out");
    total_ms_ = total_ms;
  }

  void Open(std::u16string_view method, std::u16string_view url, bool async) override {
    if (std::any_of(url.begin(), url.end(), IsControlUnit)) {
      url_.clear();
      Fail(kInvalidProcedureCall, "an address cannot hold a control character");
    }
    url_ = EncodeUrl(url);
    if (async) Fail(kInvalidProcedureCall, "only synchronous requests are made");
    if (EqualsIgnoringAsciiCase(method, u"GET")) {
      head_ = false;
    } else if (EqualsIgnoringAsciiCase(method, u"HEAD")) {
      head_ = true;
    } else {
      Fail(kInvalidProcedureCall, "the method " + Utf16ToUtf8(method) + " is not supported");
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    if (parsed == nullptr ||
        curl_url_set(parsed.get(), CURLUPART_URL, url_.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
      Fail(kInvalidProcedureCall, "not a valid address");
    }
    const std::string scheme_text = scheme;
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https") {
      Fail(kInvalidProcedureCall, "only http and https addresses are fetched");
    }
    headers_.clear();
    visited_.clear();
    ResetResponse();
    ready_state_ = kReadyStateOpened;
  }

  void SetRequestHeader(std::u16string_view name, std::u16string_view value) override {
    if (ready_state_ != kReadyStateOpened) Fail(kInvalidProcedureCall, "no request is open");
    // The empty name is tested separately, since all_of is true for an empty range.
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsHeaderNameUnit)) {
      Fail(kInvalidProcedureCall, "'" + Utf16ToUtf8(name) + "' is not a header name");
    }
    // A line break would end this header and let the rest of the value stand as a header of its
    // own.
    if (value.find_first_of(u"\r\n") != std::u16string_view::npos) {
      Fail(kInvalidProcedureCall, "a header value cannot hold a line break");
    }
    // libcurl drops a header written "Name:" with nothing after it; "Name;" is how it is
    // told to send the header with an empty value.
    headers_.push_back(value.empty() ? Utf16ToUtf8(name) + ";"
                                     : Utf16ToUtf8(name) + ": " + Utf16ToUtf8(value));
  }

  void Send() override {
    if (ready_state_ != kReadyStateOpened) Fail(kInvalidProcedureCall, "no request is open");
    InitializeCurlOnce();
    ResetResponse();
    visited_.assign(1, url_);
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (handle == nullptr) Fail(kHttpConnectionFailed, "libcurl could not make a handle");
    const std::unique_ptr<curl_slist, ListFree> header_list = HeaderList();
    Configure(handle.get(), header_list.get());
    if (!settings_.proxy.empty() && settings_.public_destinations_only) {
      // Through a proxy the client connects to the proxy alone: the address asked for is
      // checked here, and each a redirect leads to as it comes (KeepHeaderLine).
      if (std::optional<std::string> reason = NonPublicHost(HostOf(url_))) {
        refused_destination_ = std::move(reason);
        FailTransfer(CURLE_COULDNT_CONNECT, nullptr);
      }
    }
    const CURLcode result = Transfer(handle.get());
    KeepCookies(handle.get());
    if (result != CURLE_OK) FailTransfer(result, handle.get());
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int32_t>(status);
    if (!settings_.proxy.empty() && status_ == 407) {
      ResetResponse();
      FailRoute("the proxy " + settings_.proxy + " refused the login (407)");
    }
    const char* effective = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective);
    effective_url_ = effective == nullptr ? url_ : effective;
    ready_state_ = kReadyStateCompleted;
  }

  std::u16string effective_url() const override {
    return ready_state_ == kReadyStateCompleted ? Utf8ToUtf16(effective_url_) : std::u16string();
  }

  std::vector<std::u16string> visited_urls() const override {
    std::vector<std::u16string> urls;
    urls.reserve(visited_.size());
    for (const std::string& url : visited_) urls.push_back(Utf8ToUtf16(url));
    return urls;
  }

  int32_t ready_state() const override { return ready_state_; }

  int32_t status() const override {
    if (ready_state_ != kReadyStateCompleted) {
      Fail(kInvalidProcedureCall, "no response has been received");
    }
    return status_;
  }

  const std::string& response_body() const override { return body_; }

  std::optional<std::u16string> GetResponseHeader(std::u16string_view name) const override {
    if (ready_state_ != kReadyStateCompleted) return std::nullopt;
    // Names are stored in lower case, so "Content-Type" and "content-type" find the same entry.
    const auto found = response_headers_.find(AsciiLower(name));
    if (found == response_headers_.end()) return std::nullopt;
    return found->second;
  }

 private:
  [[noreturn]] void Fail(int32_t number, const std::string& detail) const {
    // The address passes through WithoutUserInfo first, so a password in it does not reach the
    // error text.
    throw MakeError(number, "HTTP " + AddressForMessages(), detail);
  }

  // A failure of the way out (the proxy, the source address), not of the server asked.
  [[noreturn]] void FailRoute(const std::string& detail) const {
    throw MakeError(kHttpCannotConnect, ErrorKind::kRouteFault, "HTTP " + AddressForMessages(),
                    detail);
  }

  std::string AddressForMessages() const {
    return url_.empty() ? std::string("request") : WithoutUserInfo(url_);
  }

  // The address without a "user:password@" part, for messages.
  static std::string WithoutUserInfo(const std::string& url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const size_t authority = scheme_end + 3;
    const size_t authority_end = url.find_first_of("/?#", authority);
    const size_t at =
        url.rfind('@', authority_end == std::string::npos ? url.size() : authority_end);
    if (at == std::string::npos || at < authority) return url;
    return url.substr(0, authority) + url.substr(at + 1);
  }

  void ResetResponse() {
    ReleaseBody();
    response_headers_.clear();
    status_ = 0;
    body_too_large_ = false;
    out_of_memory_ = false;
    budget_spent_ = false;
    idle_timed_out_ = false;
    refused_destination_.reset();
    response_status_ = 0;
    location_seen_ = false;
  }

  // Frees the body and gives its bytes back to the budget.
  void ReleaseBody() {
    // Swapping with an empty string frees the memory, while clear could keep the capacity. It
    // comes before the bytes are given back, so the budget does not offer memory that is still in
    // use.
    std::string().swap(body_);
    if (settings_.budget != nullptr && budget_taken_ > 0) settings_.budget->Give(budget_taken_);
    // Zeroed so that a second release gives nothing back twice.
    budget_taken_ = 0;
  }

  std::unique_ptr<curl_slist, ListFree> HeaderList() const {
    // The caller's own headers first, then the engine's, then the site's Accept-Language:
    // each left out where one before it has the same name.
    std::vector<std::string> lines = headers_;
    const size_t callers = lines.size();
    for (const auto& [name, value] : settings_.headers) {
      if (!NamesHeader(std::span(lines).first(callers), name)) {
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
      }
    }
    if (!settings_.accept_language.empty() && !NamesHeader(lines, "Accept-Language")) {
      lines.push_back("Accept-Language: " + settings_.accept_language);
    }
    std::unique_ptr<curl_slist, ListFree> list;
    for (const std::string& header : lines) {
      curl_slist* appended = curl_slist_append(list.get(), header.c_str());
      if (appended == nullptr) Fail(kOutOfMemory, "no memory for the request headers");
      static_cast<void>(list.release());  // `appended` is the same list, longer
      list.reset(appended);
    }
    return list;
  }

  // What the cookie engine knows after an exchange, kept in the jar.
  void KeepCookies(CURL* handle) {
    if (settings_.cookies == nullptr) return;
    curl_slist* raw = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &raw) != CURLE_OK) return;
    const std::unique_ptr<curl_slist, ListFree> list(raw);
    std::vector<std::string> lines;
    for (const curl_slist* line = list.get(); line != nullptr; line = line->next) {
      lines.emplace_back(line->data);
    }
    settings_.cookies->Keep(std::move(lines));
  }

  // An option that must take: a client that cannot limit its protocols or its body must
  // not send at all.
  template <typename Value>
  void Require(CURL* handle, CURLoption option, Value value, std::string_view name) const {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
      Fail(kHttpConnectionFailed, "libcurl refused the option " + std::string(name));
    }
  }

  void Configure(CURL* handle, curl_slist* header_list) {
    Require(handle, CURLOPT_URL, url_.c_str(), "CURLOPT_URL");
    Require(handle, CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    Require(handle, CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
    Require(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
    Require(handle, CURLOPT_FOLLOWLOCATION, 1L, "CURLOPT_FOLLOWLOCATION");
    Require(handle, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects), "CURLOPT_MAXREDIRS");
    Require(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(resolve_ms_) + connect_ms_,
            "CURLOPT_CONNECTTIMEOUT_MS");
    const long overall = static_cast<long>(resolve_ms_) + connect_ms_ + send_ms_ + 3L * receive_ms_;
    Require(handle, CURLOPT_TIMEOUT_MS,
            total_ms_ > 0 ? std::min<long>(overall, total_ms_) : overall, "CURLOPT_TIMEOUT_MS");
    Require(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_body_bytes),
            "CURLOPT_MAXFILESIZE_LARGE");
    Require(handle, CURLOPT_FORBID_REUSE, 1L, "CURLOPT_FORBID_REUSE");
    Require(handle, CURLOPT_FRESH_CONNECT, 1L, "CURLOPT_FRESH_CONNECT");
    Require(handle, CURLOPT_NOPROGRESS, 0L, "CURLOPT_NOPROGRESS");
    Require(handle, CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::OnProgress,
            "CURLOPT_XFERINFOFUNCTION");
    Require(handle, CURLOPT_XFERINFODATA, this, "CURLOPT_XFERINFODATA");
    Require(handle, CURLOPT_WRITEFUNCTION, &CurlHttpClient::OnBody, "CURLOPT_WRITEFUNCTION");
    Require(handle, CURLOPT_WRITEDATA, this, "CURLOPT_WRITEDATA");
    Require(handle, CURLOPT_HEADERFUNCTION, &CurlHttpClient::OnHeader, "CURLOPT_HEADERFUNCTION");
    Require(handle, CURLOPT_HEADERDATA, this, "CURLOPT_HEADERDATA");
    if (settings_.public_destinations_only && settings_.proxy.empty()) {
      Require(handle, CURLOPT_OPENSOCKETFUNCTION, &CurlHttpClient::OnOpenSocket,
              "CURLOPT_OPENSOCKETFUNCTION");
      Require(handle, CURLOPT_OPENSOCKETDATA, this, "CURLOPT_OPENSOCKETDATA");
    }
    // Wishes rather than limits: a libcurl without them still fetches correctly.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);
    if (head_) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (!settings_.source_address.empty()) {
      // "host!" takes the text as an address (or name) to bind to, never as an interface.
      const std::string bind = "host!" + settings_.source_address;
      Require(handle, CURLOPT_INTERFACE, bind.c_str(), "CURLOPT_INTERFACE");
    }
    if (!settings_.proxy.empty()) {
      Require(handle, CURLOPT_PROXY, settings_.proxy.c_str(), "CURLOPT_PROXY");
      if (!settings_.proxy_user.empty()) {
        Require(handle, CURLOPT_PROXYUSERNAME, settings_.proxy_user.c_str(),
                "CURLOPT_PROXYUSERNAME");
        Require(handle, CURLOPT_PROXYPASSWORD, settings_.proxy_password.c_str(),
                "CURLOPT_PROXYPASSWORD");
      }
    }
    if (settings_.cookies != nullptr) {
      Require(handle, CURLOPT_COOKIEFILE, "", "CURLOPT_COOKIEFILE");  // the engine, in memory
      for (const std::string& line : settings_.cookies->Lines()) {
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
      }
    }
  }

  CURLcode Transfer(CURL* handle) {
    // OnProgress receives only the object, so the handle it queries is kept here for the length of
    // the transfer.
    transfer_handle_ = handle;
    // The silence is measured from this point, not from an activity of an earlier request.
    last_activity_ = SteadyClock::now();
    progress_bytes_ = 0;
    const CURLcode result = curl_easy_perform(handle);
    transfer_handle_ = nullptr;
    return result;
  }

  // `handle`: the transfer's, for what a proxy answered; nullptr when none was made.
  [[noreturn]] void FailTransfer(CURLcode result, CURL* handle) {
    const std::string reason = curl_easy_strerror(result);
    long connect_code = 0;
    curl_off_t connected_after = 0;  // 0: no connection (to the server or the proxy) was made
    if (handle != nullptr) {
      curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
      curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_after);
    }
    const bool too_large = body_too_large_ || result == CURLE_FILESIZE_EXCEEDED;
    const bool out_of_memory = out_of_memory_;
    const bool budget_spent = budget_spent_;
    const bool idle = idle_timed_out_;
    const std::optional<std::string> refused = refused_destination_;
    ResetResponse();
    if (refused) {
      const std::string message = AddressForMessages() + ": " + *refused;
      if (settings_.on_refused_destination) settings_.on_refused_destination(message);
      Fail(kHttpCannotConnect, "the destination is refused: " + *refused);
    }
    if (too_large) {
      Fail(kHttpConnectionFailed,
           "the body is larger than " + std::to_string(settings_.max_body_bytes) + " bytes");
    }
    if (out_of_memory) Fail(kOutOfMemory, "no memory for the response");
    if (budget_spent) {
      Fail(kOutOfMemory, "the host's budget for pages being received (" +
                             std::to_string(settings_.budget->limit()) +
                             " bytes) is spent: try again later");
    }
    if (!settings_.proxy.empty() && connected_after == 0 &&
        (idle || result == CURLE_OPERATION_TIMEDOUT)) {
      FailRoute("the proxy " + settings_.proxy + " did not answer in time (" + reason + ")");
    }
    if (idle) {
      Fail(kHttpTimedOut, "nothing was received for " + std::to_string(receive_ms_) + " ms");
    }
    if (result == CURLE_INTERFACE_FAILED) {
      FailRoute("the source address " + settings_.source_address + " cannot be bound (" + reason +
                ")");
    }
    if (!settings_.proxy.empty()) {
      // Through a proxy every connection this client opens is the proxy's.
      switch (result) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
          FailRoute("the proxy " + settings_.proxy + " failed (" + reason + ")");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
          // Before a tunnel is made, the only TLS spoken is the proxy's own (an https
          // proxy); after it, the server's.
          if (connect_code == 0) {
            FailRoute("the proxy " + settings_.proxy + " failed (" + reason + ")");
          }
          break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
          if (connect_code >= 300) {
            FailRoute("the proxy " + settings_.proxy + " refused the tunnel (" +
                      std::to_string(connect_code) + ")");
          }
          break;
        default:
          break;
      }
    }
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
        Fail(kHttpNameNotResolved, "the server name could not be resolved (" + reason + ")");
      case CURLE_OPERATION_TIMEDOUT:
        Fail(kHttpTimedOut, "the operation timed out (" + reason + ")");
      case CURLE_COULDNT_CONNECT:
        Fail(kHttpCannotConnect, "no connection could be made (" + reason + ")");
      default:
        Fail(kHttpConnectionFailed, reason);
    }
  }

  // The callbacks run inside libcurl's C code: nothing may be thrown through it. A failed
  // allocation is noted and ends the transfer; Send turns it into a ScriptError.
  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    const size_t bytes = size * count;
    self->last_activity_ = SteadyClock::now();
    // A body of exactly the limit is accepted: with a limit of 100 and 90 bytes held, 10 more pass
    // and 11 do not.
    if (self->body_.size() + bytes > self->settings_.max_body_bytes) {
      self->body_too_large_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    if (self->settings_.budget != nullptr) {
      if (!self->settings_.budget->Take(bytes)) {
        self->budget_spent_ = true;
        return 0;
      }
      // Counted before the append, so that ReleaseBody returns these bytes even if the append
      // fails.
      self->budget_taken_ += bytes;
    }
    try {
      self->body_.append(data, bytes);
    } catch (const std::bad_alloc&) {
      self->out_of_memory_ = true;
      return 0;
    }
    // libcurl takes any other number than the one it passed as a failure and ends the transfer.
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    const size_t bytes = size * count;
    self->last_activity_ = SteadyClock::now();
    try {
      if (!self->KeepHeaderLine(std::string_view(data, bytes))) return 0;
    } catch (const std::bad_alloc&) {
      self->out_of_memory_ = true;
      return 0;
    }
    return bytes;
  }

  // False when the transfer is to end: a redirect through a proxy to an address that is
  // not public, when only public ones may be asked for.
  bool KeepHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim 1xx): its headers replace the last.
      response_headers_.clear();
      location_seen_ = false;
      const size_t space = line.find(' ');
      response_status_ =
          space == std::string_view::npos
              ? 0
              : static_cast<int>(ParseDecimal(line.substr(space + 1, 3), 999).value_or(0));
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      if (response_status_ >= 300 && response_status_ < 400 && !location_seen_ &&
          !visited_.empty() && visited_.size() <= kMaxRedirects &&
          EqualsIgnoringAsciiCase(Utf8ToUtf16(line.substr(0, colon)), u"location")) {
        // Where the redirect leads, as libcurl will go there next: the response's first
        // Location (the one libcurl follows), read against the address the response came
        // from, which is the last one kept (one a response).
        location_seen_ = true;
        std::string next = ResolveAgainst(visited_.back(), value);
        if (!next.empty()) {
          if (!settings_.proxy.empty() && settings_.public_destinations_only) {
            if (std::optional<std::string> reason = NonPublicHost(HostOf(next))) {
              refused_destination_ = std::move(reason);
              return false;
            }
          }
          visited_.push_back(std::move(next));
        }
      }
      std::u16string key = AsciiLower(Utf8ToUtf16(line.substr(0, colon)));
      std::u16string text = Utf8ToUtf16(value);
      auto [entry, inserted] = response_headers_.emplace(std::move(key), text);
      if (!inserted) entry->second += u", " + text;  // repeated headers join with a comma
    }
    return true;
  }

  // The receive time-out as the longest silence: libcurl calls this at least once a
  // second. While the name is resolved and the connection made, the connect limit
  // applies instead, so the silence is counted from the connection on.
  static int OnProgress(void* user, curl_off_t /*download_total*/, curl_off_t download_now,
                        curl_off_t /*upload_total*/, curl_off_t upload_now) {
    auto* self = static_cast<CurlHttpClient*>(user);
    const SteadyClock::time_point now = SteadyClock::now();
    const curl_off_t bytes = download_now + upload_now;
    curl_off_t connected_us = 0;
    // Stays zero until a connection is made, which is how the connecting phase is recognised.
    curl_easy_getinfo(self->transfer_handle_, CURLINFO_CONNECT_TIME_T, &connected_us);
    // Moving bytes spare the transfer in this call. The clock itself is set by OnBody and
    // OnHeader, or below while there is no connection.
    if (bytes != self->progress_bytes_ || connected_us == 0) {
      self->progress_bytes_ = bytes;
      if (connected_us == 0) self->last_activity_ = now;
      return 0;
    }
    // With 30000 ms and the last data at second 5, the first call at or after second 35 ends the
    // transfer.
    if (now - self->last_activity_ >= std::chrono::milliseconds(self->receive_ms_)) {
      self->idle_timed_out_ = true;
      return 1;  // libcurl ends the transfer
    }
    return 0;
  }

  // Called for every connection libcurl is about to open, with the resolved address.
  static curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<CurlHttpClient*>(user);
    if (purpose == CURLSOCKTYPE_IPCXN) {
      // The test is on the resolved address, not on the host name, and connections opened for
      // redirects pass through it as well.
      if (std::optional<std::string> reason =
              NonPublicDestination(&address->addr, address->addrlen)) {
        try {
          self->refused_destination_ = std::move(reason);
        } catch (const std::bad_alloc&) {
          self->out_of_memory_ = true;
        }
        // libcurl treats this as a failed connection and may try another address of the same host.
        // The reason noted is used only if the whole transfer fails.
        return CURL_SOCKET_BAD;
      }
    }
    // This callback replaces libcurl's own socket creation, so it has to make the socket. The
    // close-on-exec flag keeps it from being inherited by programs the process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  HttpClientSettings settings_;
  std::u16string class_name_;
  int32_t resolve_ms_ = 0, connect_ms_ = 60000, send_ms_ = 30000, receive_ms_ = 30000;
  int32_t total_ms_ = 0;  // none but the time-outs' sum
  std::string url_;
  std::string effective_url_;  // of the completed response
  bool head_ = false;
  std::vector<std::string> headers_;
  int32_t ready_state_ = kReadyStateUnopened;
  int32_t status_ = 0;
  std::string body_;
  std::map<std::u16string, std::u16string> response_headers_;  // key: lowered name
  // The state of the transfer in progress, seen by the callbacks.
  CURL* transfer_handle_ = nullptr;
  SteadyClock::time_point last_activity_;
  curl_off_t progress_bytes_ = 0;
  bool body_too_large_ = false;
  bool out_of_memory_ = false;
  bool budget_spent_ = false;
  bool idle_timed_out_ = false;
  size_t budget_taken_ = 0;  // what body_ holds of the budget
  std::optional<std::string> refused_destination_;
  // The addresses of the exchange so far, and the status of the response being read.
  std::vector<std::string> visited_;  // at most kMaxRedirects + 1
  int response_status_ = 0;
  bool location_seen_ = false;  // the response being read gave its Location
};

}  // namespace

std::shared_ptr<HttpClient> MakeCurlHttpClient(const HttpClientSettings& settings,
                                               std::u16string class_name) {
  // Each call makes a separate client with its own copy of the settings, so time-outs, headers and
  // responses are not shared between clients.
  return std::make_shared<CurlHttpClient>(settings, std::move(class_name));
}

}  // namespace vantiquery
