/*
 * Builds the script-facing objects of one page request and ties them together. Page makes the
 * response first, then a server that encodes through that response, then a context that owns both,
 * and last tells the server about the context. The server points back weakly, since a strong
 * pointer would form a cycle and keep the whole page alive. Page, context and server share one
 * PageResponse, so a code page set on it affects later writes and URL encoding alike.
 */
#include "host/site/site_page.h"

#include <utility>

#include "host/config/site_paths.h"
#include "host/encoding/code_pages.h"
#include "host/encoding/url_encode.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/frame/web_services.h"

namespace vantiquery {
namespace {

bool IsHttpClientName(std::u16string_view name) {
  for (const std::u16string_view client : kHttpClientNames) {
    if (EqualsIgnoringAsciiCase(client, name)) return true;
  }
  return false;
}

constexpr std::u16string_view kFileSystemName = u"Scripting.FileSystemObject";

class EmptyRequest : public Request {};
class EmptySession : public Session {};

class PageServer : public Server {
 public:
  PageServer(PageSettings settings, std::shared_ptr<const ClassRegistry> registry,
             std::shared_ptr<PageResponse> response)
      : settings_(std::move(settings)),
        registry_(std::move(registry)),
        response_(std::move(response)) {}

  void set_context(std::weak_ptr<ScriptingContext> context) { context_ = std::move(context); }

  std::string MapPath(std::u16string_view site_path) override {
    return MapSitePath(settings_.site_root, settings_.page_folder, site_path);
  }

  std::shared_ptr<ScriptObject> CreateObject(std::u16string_view name) override {
    // A client made by the factory goes straight back to the caller: the registry is not asked,
    // and OnStartPage is not called on it here. With no factory set, the same names fall through
    // to the registry.
    if (settings_.http_clients && IsHttpClientName(name)) {
      std::shared_ptr<ScriptObject> client = settings_.http_clients(name);
      if (client == nullptr) {
        throw MakeError(kCannotCreateObject, "Server.CreateObject",
                        "'" + Utf16ToUtf8(name) + "' cannot be created for this page");
      }
      return client;
    }
    std::shared_ptr<ScriptObject> object = registry_->Create(name);
    // The registry's object is made first and handed to the wrapper, whose result replaces it; the
    // Component test below therefore looks at the wrapper's object.
    if (settings_.file_systems && EqualsIgnoringAsciiCase(name, kFileSystemName)) {
      object = settings_.file_systems(std::move(object));
    }
    // The library's own objects join this page, as the host does for any page object.
    if (auto* component = dynamic_cast<Component*>(object.get())) {
      // The lock fails once the context is gone or before set_context has run; the object is then
      // returned without a page.
      if (std::shared_ptr<ScriptingContext> context = context_.lock()) {
        component->OnStartPage(ScriptValue(std::shared_ptr<ScriptObject>(context)));
      }
    }
    return object;
  }

  std::u16string URLEncode(std::u16string_view text) override {
    return UrlEncode(text, response_->code_page());
  }

 private:
  PageSettings settings_;
  std::shared_ptr<const ClassRegistry> registry_;
  std::shared_ptr<PageResponse> response_;
  // Weak: the context owns this server.
  std::weak_ptr<ScriptingContext> context_;
};

class PageScriptingContext : public ScriptingContext {
 public:
  PageScriptingContext(std::shared_ptr<Application> application, std::shared_ptr<Response> response,
                       std::shared_ptr<Server> server)
      : application_(std::move(application)),
        request_(std::make_shared<EmptyRequest>()),
        response_(std::move(response)),
        server_(std::move(server)),
        session_(std::make_shared<EmptySession>()) {}

  std::shared_ptr<Application> application() const override { return application_; }
  std::shared_ptr<Request> request() const override { return request_; }
  std::shared_ptr<Response> response() const override { return response_; }
  std::shared_ptr<Server> server() const override { return server_; }
  std::shared_ptr<Session> session() const override { return session_; }

 private:
  std::shared_ptr<Application> application_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<Response> response_;
  std::shared_ptr<Server> server_;
  std::shared_ptr<Session> session_;
};

}  // namespace

void PageResponse::Write(std::u16string_view text) {
  // After End() text is dropped silently instead of raising an error, so a component may keep
  // writing.
  if (ended_) return;
  text_.append(text);
  bytes_ += EncodeForCodePage(text, code_page_);
}

void PageResponse::set_code_page(int32_t code_page) {
  // The check comes before the assignment, so a refused code page leaves the current one in force.
  if (code_page != kCodePageGbk && code_page != kCodePageUtf8) {
    throw MakeError(kInvalidProcedureCall, "Response.CodePage",
                    "code page " + std::to_string(code_page) + " is not 936 or 65001");
  }
  code_page_ = code_page;
}

Page::Page(PageSettings settings, std::shared_ptr<const ClassRegistry> registry,
           std::shared_ptr<Application> application)
    : response_(std::make_shared<PageResponse>(settings.code_page)) {
  // settings is moved from here; the response has already copied the code page out of it in the
  // initializer list, and that order has to stay.
  auto server = std::make_shared<PageServer>(std::move(settings), std::move(registry), response_);
  context_ = std::make_shared<PageScriptingContext>(std::move(application), response_, server);
  server->set_context(context_);
}

Page::~Page() = default;

ScriptValue Page::ScriptingContextValue() const {
  return ScriptValue(std::shared_ptr<ScriptObject>(context_));
}

}  // namespace vantiquery
