// The page context: the host's page objects that a component holds while attached.
//
// A component takes the Application, Request, Response, Server and Session objects from
// the ScriptingContext handed to OnStartPage and releases them in OnEndPage. Only
// Response, Server and Application are used; Request and Session are taken and released.
// The host (host/) and the tests (tests/fakes/) implement these interfaces.
//
// Thread-safety: a page's objects are used from the page's thread, except Application,
// which is shared by every page of the site and must be safe to use from many threads.

#ifndef VANTIQUERY_FRAME_PAGE_CONTEXT_H_
#define VANTIQUERY_FRAME_PAGE_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/frame/script_object.h"
#include "src/frame/script_value.h"

namespace vantiquery {

inline constexpr int32_t kCodePageGbk = 936;
inline constexpr int32_t kCodePageUtf8 = 65001;

class Response {
 public:
  virtual ~Response() = default;
  // Appends text to the page. After End() nothing written reaches the client.
  virtual void Write(std::u16string_view text) = 0;
  // Completes the response: what was written is sent, and the page's own script stops
  // after the current library call returns.
  virtual void End() = 0;
  virtual bool ended() const = 0;
  // The code page in which the page's text is sent and Server.URLEncode encodes.
  virtual int32_t code_page() const = 0;
  // Throws ScriptError 5 for a code page other than 936 and 65001.
  virtual void set_code_page(int32_t code_page) = 0;
};

class Server {
 public:
  virtual ~Server() = default;
  // The full file path of a site path. A path that begins with "/" or "\" starts at the
  // site's root; any other is relative to the current page's folder. Throws ScriptError 5
  // when the path would leave the site's folder.
  virtual std::string MapPath(std::u16string_view site_path) = 0;
  // A new object of the named class. An object of this library is attached to the
  // current page (OnStartPage) before it is returned. Throws ScriptError 429 when the
  // name is unknown or its creation fails.
  virtual std::shared_ptr<ScriptObject> CreateObject(std::u16string_view name) = 0;
  // The text percent-encoded for a URL query in the bytes of the response's current
  // code page: letters and digits stay, a space becomes "+", every other byte "%XX".
  virtual std::u16string URLEncode(std::u16string_view text) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // The named value, or empty when it was never set. Names ignore ASCII case.
  virtual ScriptValue Get(std::u16string_view name) const = 0;
  virtual void Set(std::u16string_view name, ScriptValue value) = 0;
  // Whether the named value is empty or the empty text, as Get(name).is_empty_text()
  // says. A store that holds large texts overrides it so that the test copies nothing.
  virtual bool IsEmptyText(std::u16string_view name) const { return Get(name).is_empty_text(); }
};

// Never used by the library; taken and released only.
class Request {
 public:
  virtual ~Request() = default;
};
class Session {
 public:
  virtual ~Session() = default;
};

// The host's page context object, handed to OnStartPage inside a ScriptValue.
class ScriptingContext : public ScriptObject {
 public:
  std::u16string_view ClassName() const override { return u"ScriptingContext"; }
  virtual std::shared_ptr<Application> application() const = 0;
  virtual std::shared_ptr<Request> request() const = 0;
  virtual std::shared_ptr<Response> response() const = 0;
  virtual std::shared_ptr<Server> server() const = 0;
  virtual std::shared_ptr<Session> session() const = 0;
};

// The five page objects a component holds between OnStartPage and OnEndPage.
struct PageContext {
  std::shared_ptr<Application> application;
  std::shared_ptr<Request> request;
  std::shared_ptr<Response> response;
  std::shared_ptr<Server> server;
  std::shared_ptr<Session> session;
  // The context they came from, so that objects created through Server can be attached
  // to the same page.
  std::shared_ptr<ScriptingContext> scripting_context;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_PAGE_CONTEXT_H_
