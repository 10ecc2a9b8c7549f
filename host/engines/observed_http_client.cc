/*
 * Wraps an HTTP client so that a Send which returns or raises a ScriptError is also described to
 * an observer. Open remembers the address, Send times the wrapped call and gathers the exchange
 * from the wrapped client's state, and the other methods pass straight through. The observer runs
 * on the thread that called Send, before Send ends.
 */
#include "host/engines/observed_http_client.h"

#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

class ObservedHttpClient : public HttpClient {
 public:
  ObservedHttpClient(std::shared_ptr<HttpClient> client, HttpExchangeObserver observer,
                     bool keep_body)
      : client_(std::move(client)), observer_(std::move(observer)), keep_body_(keep_body) {}

  std::u16string_view ClassName() const override { return client_->ClassName(); }
  void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms,
                   int32_t receive_ms) override {
    client_->SetTimeouts(resolve_ms, connect_ms, send_ms, receive_ms);
  }
  void Open(std::u16string_view method, std::u16string_view url, bool async) override {
    // Copied into a string of its own, since Send is given no address and the caller's characters
    // need not outlive this call. A later Open replaces it.
    url_ = url;
    client_->Open(method, url, async);
  }
  void SetRequestHeader(std::u16string_view name, std::u16string_view value) override {
    client_->SetRequestHeader(name, value);
  }
  void Send() override {
    // A steady clock, so that setting the system time during a request cannot distort the
    // duration.
    const auto started = std::chrono::steady_clock::now();
    HttpExchange exchange;
    exchange.url = url_;
    try {
      client_->Send();
    } catch (const ScriptError& error) {
      exchange.error_number = error.number();
      exchange.error = error.description();
      exchange.route_fault = error.kind() == ErrorKind::kRouteFault;
      exchange.duration = Since(started);
      exchange.visited = client_->visited_urls();
      // The observer hears of the failure before the caller does, with status left empty. The bare
      // throw then passes on the same exception, so the caller's own error handling works as it
      // would without the wrapper.
      observer_(exchange);
      throw;
    }
    exchange.duration = Since(started);
    exchange.visited = client_->visited_urls();
    // In any other state the exchange is still reported, but with no status, no bytes and no error
    // number, so an observer must not take a missing status to mean that an error was raised.
    if (client_->ready_state() == kReadyStateCompleted) {
      exchange.status = client_->status();
      exchange.bytes = client_->response_body().size();
      exchange.content_type = client_->GetResponseHeader(u"Content-Type").value_or(u"");
      // A header that is absent and one that is empty both arrive as an empty string.
      exchange.retry_after = client_->GetResponseHeader(u"Retry-After").value_or(u"");
      if (keep_body_) exchange.body = client_->response_body();
    }
    observer_(exchange);
  }
  int32_t ready_state() const override { return client_->ready_state(); }
  int32_t status() const override { return client_->status(); }
  const std::string& response_body() const override { return client_->response_body(); }
  std::optional<std::u16string> GetResponseHeader(std::u16string_view name) const override {
    return client_->GetResponseHeader(name);
  }
  std::u16string effective_url() const override { return client_->effective_url(); }
  std::vector<std::u16string> visited_urls() const override { return client_->visited_urls(); }
  void SetTotalTimeout(int32_t total_ms) override { client_->SetTotalTimeout(total_ms); }

 private:
  static std::chrono::milliseconds Since(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started);
  }

  std::shared_ptr<HttpClient> client_;
  HttpExchangeObserver observer_;
  const bool keep_body_;
  std::u16string url_;
};

}  // namespace

std::shared_ptr<HttpClient> ObserveHttpClient(std::shared_ptr<HttpClient> client,
                                              HttpExchangeObserver observer, bool keep_body) {
  return std::make_shared<ObservedHttpClient>(std::move(client), std::move(observer), keep_body);
}

}  // namespace vantiquery
