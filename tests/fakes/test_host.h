// TestHost: the library's classes over a page, for component tests.
//
// A class registry with the eight classes (real regular expressions, a fixed clock) and
// whatever host services the test registers, an application store, and a page whose site
// folder the test names. Objects are created through the registry as a page would.

#ifndef VANTIQUERY_TESTS_FAKES_TEST_HOST_H_
#define VANTIQUERY_TESTS_FAKES_TEST_HOST_H_

#include <memory>
#include <string>
#include <vector>

#include "host/site/application_store.h"
#include "host/site/site_page.h"
#include "src/frame/class_registry.h"
#include "src/frame/component.h"
#include "src/library.h"
#include "src/platform/pcre2_regex.h"
#include "tests/fakes/fixed_clock.h"

namespace vantiquery {

class TestHost {
 public:
  explicit TestHost(std::string site_root = "/nonexistent-site",
                    CivilTime now = {2026, 12, 16, 12, 0, 0})
      : clock_(std::make_shared<FixedClock>(now)),
        registry_(std::make_shared<ClassRegistry>()),
        application_(std::make_shared<ApplicationStore>()),
        site_root_(std::move(site_root)) {
    services_ = std::make_shared<Services>();
    services_->regex = MakePcre2RegexEngine();
    services_->clock = clock_;
    RegisterLibraryClasses(*registry_, services_);
    NewPage();
  }

  // Starts a new page (a new Response), as the next request of the same site would.
  Page& NewPage() {
    page_ =
        std::make_unique<Page>(PageSettings{site_root_, "", kCodePageGbk}, registry_, application_);
    return *page_;
  }

  // An object of the class, attached to the current page unless `attach` is false.
  std::shared_ptr<Component> Create(std::u16string_view prog_id, bool attach = true) {
    auto component = std::dynamic_pointer_cast<Component>(registry_->Create(prog_id));
    if (component && attach) component->OnStartPage(page_->ScriptingContextValue());
    return component;
  }

  // Calls a method by name with the given arguments, padded with empty values.
  static ScriptValue Call(Component& component, std::u16string_view method,
                          std::vector<ScriptValue> args = {}) {
    const auto id = component.MemberId(method);
    if (id && args.size() < component.Method(*id)->params.size()) {
      args.resize(component.Method(*id)->params.size());
    }
    return component.InvokeByName(method, args);
  }

  // The keyword store the objects made from now on use.
  void SetSqlConnector(std::shared_ptr<SqlConnector> connector) {
    services_->sql = std::move(connector);
  }

  // The folder of the segmentation's word lists for the objects made from now on ("" for
  // the Windows folder of the file service).
  void SetWordListFolder(std::string folder) { services_->word_list_folder = std::move(folder); }

  ClassRegistry& registry() { return *registry_; }
  Page& page() { return *page_; }
  PageResponse& response() { return page_->response(); }
  FixedClock& clock() { return *clock_; }
  ApplicationStore& application() { return *application_; }

 private:
  std::shared_ptr<FixedClock> clock_;
  std::shared_ptr<Services> services_;
  std::shared_ptr<ClassRegistry> registry_;
  std::shared_ptr<ApplicationStore> application_;
  std::string site_root_;
  std::unique_ptr<Page> page_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_TEST_HOST_H_
