// Page: the page context of one page request (or of one `vantiquery call` run).
//
// It provides the page objects a component takes in OnStartPage: a Response that
// collects what is written, a Server that maps site paths inside the site's folder,
// creates objects through the class registry (attaching the library's own objects to
// this page) and URL-encodes in the response's code page, and the site's application
// store. Request and Session are empty objects, as the library never uses them.
//
// Thread-safety: a page is used by one thread; the application store it shares is
// thread-safe.

#ifndef VANTIQUERY_HOST_SITE_SITE_PAGE_H_
#define VANTIQUERY_HOST_SITE_SITE_PAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/frame/class_registry.h"
#include "src/frame/page_context.h"

namespace vantiquery {

// Makes the HTTP client a page asks for by one of its four names, in place of the
// registry's: the host uses it to watch a harvest's exchanges or to keep a page that
// fetches an address from the request on the public internet.
using HttpClientFactory = std::function<std::shared_ptr<ScriptObject>(std::u16string_view name)>;

// Wraps the file service a page's objects get (the registry's), for the host to see what
// they write through it.
using FileSystemWrapper =
    std::function<std::shared_ptr<ScriptObject>(std::shared_ptr<ScriptObject> file_system)>;

struct PageSettings {
  std::string site_root;    // the site's folder in the file system
  std::string page_folder;  // the page's folder relative to the site's root ("" = root)
  int32_t code_page = kCodePageGbk;
  HttpClientFactory http_clients;  // empty: the registry's clients
  FileSystemWrapper file_systems;  // empty: the registry's file service as it is
};

// A Response that keeps the page in memory: the text as written, and its bytes, each
// write encoded in the code page current at the time of the write (936: GBK, "?" for a
// unit without a code; 65001: UTF-8).
class PageResponse : public Response {
 public:
  explicit PageResponse(int32_t code_page) : code_page_(code_page) {}

  void Write(std::u16string_view text) override;
  void End() override { ended_ = true; }
  bool ended() const override { return ended_; }
  int32_t code_page() const override { return code_page_; }
  void set_code_page(int32_t code_page) override;

  // Everything written before End().
  const std::u16string& text() const { return text_; }
  // The same as the bytes that are sent.
  const std::string& bytes() const { return bytes_; }

 private:
  std::u16string text_;
  std::string bytes_;
  bool ended_ = false;
  int32_t code_page_;
};

class Page {
 public:
  Page(PageSettings settings, std::shared_ptr<const ClassRegistry> registry,
       std::shared_ptr<Application> application);
  ~Page();

  Page(const Page&) = delete;  // a page's objects belong to one request
  Page& operator=(const Page&) = delete;

  // The ScriptingContext to hand to OnStartPage, as a script value.
  ScriptValue ScriptingContextValue() const;
  std::shared_ptr<ScriptingContext> scripting_context() const { return context_; }

  PageResponse& response() const { return *response_; }

 private:
  std::shared_ptr<PageResponse> response_;
  std::shared_ptr<ScriptingContext> context_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_SITE_PAGE_H_
