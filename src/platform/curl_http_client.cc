#include "src/platform/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Error numbers the page scripts know from the platform's HTTP client.
constexpr int32_t kNameNotResolved = static_cast<int32_t>(0x80072EE7);
constexpr int32_t kTimedOut = static_cast<int32_t>(0x80072EE2);
constexpr int32_t kCannotConnect = static_cast<int32_t>(0x80072EFD);
constexpr int32_t kConnectionFailed = static_cast<int32_t>(0x80072EFE);

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A URL with spaces and bytes above 0x7F percent-encoded, as a browser sends it.
std::string EncodeUrl(std::u16string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : Utf16ToUtf8(url)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte > 0x7F || byte == ' ') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

bool IsHeaderNameUnit(char16_t c) {
  static constexpr std::u16string_view kSeparators = u"()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7F && kSeparators.find(c) == std::u16string_view::npos;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(HttpClientSettings settings, std::u16string class_name)
      : settings_(std::move(settings)), class_name_(std::move(class_name)) {}

  std::u16string_view ClassName() const override { return class_name_; }

  void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                   int32_t receive_ms) override {
    for (const int32_t value : {resolve_ms, connect_ms, send_ms, receive_ms}) {
      if (value < 0) Fail(kInvalidProcedureCall, "a negative time-out");
    }
    resolve_ms_ = resolve_ms;
    connect_ms_ = connect_ms;
    send_ms_ = send_ms;
    receive_ms_ = receive_ms;
  }

  void Open(std::u16string_view method, std::u16string_view url, bool async) override {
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
    ResetResponse();
    ready_state_ = kReadyStateOpened;
  }

  void SetRequestHeader(std::u16string_view name, std::u16string_view value) override {
    if (ready_state_ != kReadyStateOpened) Fail(kInvalidProcedureCall, "no request is open");
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsHeaderNameUnit)) {
      Fail(kInvalidProcedureCall, "'" + Utf16ToUtf8(name) + "' is not a header name");
    }
    if (value.find_first_of(u"\r\n") != std::u16string_view::npos) {
      Fail(kInvalidProcedureCall, "a header value cannot hold a line break");
    }
    headers_.push_back(Utf16ToUtf8(name) + ": " + Utf16ToUtf8(value));
  }

  void Send() override {
    if (ready_state_ != kReadyStateOpened) Fail(kInvalidProcedureCall, "no request is open");
    InitializeCurlOnce();
    ResetResponse();
    std::unique_ptr<CURL, EasyCleanup> handle(curl_easy_init());
    if (handle == nullptr) Fail(kConnectionFailed, "libcurl could not make a handle");
    std::unique_ptr<curl_slist, ListFree> header_list;
    for (const std::string& header : headers_) {
      curl_slist* appended = curl_slist_append(header_list.get(), header.c_str());
      if (appended == nullptr) Fail(kConnectionFailed, "out of memory for the headers");
      static_cast<void>(header_list.release());  // `appended` is the same list, longer
      header_list.reset(appended);
    }
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(resolve_ms_) + connect_ms_);
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (receive_ms_ + 999L) / 1000L));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(resolve_ms_) + connect_ms_ + send_ms_ + 3L * receive_ms_);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings_.max_body_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlHttpClient::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlHttpClient::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    if (head_) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);

    const CURLcode result = curl_easy_perform(h);
    if (result != CURLE_OK) {
      const std::string reason = curl_easy_strerror(result);
      const bool too_large = body_too_large_ || result == CURLE_FILESIZE_EXCEEDED;
      ResetResponse();
      if (too_large) {
        Fail(kConnectionFailed,
             "the body is larger than " + std::to_string(settings_.max_body_bytes) + " bytes");
      }
      switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
          Fail(kNameNotResolved, "the server name could not be resolved (" + reason + ")");
        case CURLE_OPERATION_TIMEDOUT:
          Fail(kTimedOut, "the operation timed out (" + reason + ")");
        case CURLE_COULDNT_CONNECT:
          Fail(kCannotConnect, "no connection could be made (" + reason + ")");
        default:
          Fail(kConnectionFailed, reason);
      }
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int32_t>(status);
    ready_state_ = kReadyStateCompleted;
  }

  int32_t ready_state() const override { return ready_state_; }

  int32_t status() const override {
    if (ready_state_ != kReadyStateCompleted)
      Fail(kInvalidProcedureCall, "no response has been received");
    return status_;
  }

  const std::string& response_body() const override { return body_; }

  std::optional<std::u16string> GetResponseHeader(std::u16string_view name) const override {
    if (ready_state_ != kReadyStateCompleted) return std::nullopt;
    const auto found = response_headers_.find(AsciiLower(name));
    if (found == response_headers_.end()) return std::nullopt;
    return found->second;
  }

 private:
  [[noreturn]] void Fail(int32_t number, const std::string& detail) const {
    throw MakeError(
        number, "HTTP " + (url_.empty() ? std::string("request") : WithoutUserInfo(url_)), detail);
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
    body_.clear();
    response_headers_.clear();
    status_ = 0;
    body_too_large_ = false;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    const size_t bytes = size * count;
    if (self->body_.size() + bytes > self->settings_.max_body_bytes) {
      self->body_too_large_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    self->body_.append(data, bytes);
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlHttpClient*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim 1xx): its headers replace the last.
      self->response_headers_.clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      std::u16string key = AsciiLower(Utf8ToUtf16(line.substr(0, colon)));
      std::u16string text = Utf8ToUtf16(value);
      auto [entry, inserted] = self->response_headers_.emplace(std::move(key), text);
      if (!inserted) entry->second += u", " + text;  // repeated headers join with a comma
    }
    return bytes;
  }

  HttpClientSettings settings_;
  std::u16string class_name_;
  int32_t resolve_ms_ = 0, connect_ms_ = 60000, send_ms_ = 30000, receive_ms_ = 30000;
  std::string url_;
  bool head_ = false;
  std::vector<std::string> headers_;
  int32_t ready_state_ = kReadyStateUnopened;
  int32_t status_ = 0;
  std::string body_;
  bool body_too_large_ = false;
  std::map<std::u16string, std::u16string> response_headers_;  // key: lowered name
};

}  // namespace

std::shared_ptr<HttpClient> MakeCurlHttpClient(const HttpClientSettings& settings,
                                               std::u16string class_name) {
  return std::make_shared<CurlHttpClient>(settings, std::move(class_name));
}

}  // namespace vantiquery
