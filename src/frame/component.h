// Component: the base of the library's eight classes.
//
// Each class is described by a ClassInfo: its ProgID, its fixed class and interface
// identifiers and its method table in slot order. The n-th method (from 0) has the
// member id 0x60030000 + n; every table starts with OnStartPage and OnEndPage. Name
// lookup ignores case, and Invoke calls a method by member id with the caller's
// variables: a parameter marked by-reference may be changed in the caller's variable,
// every other parameter is the method's own copy.
//
// A component is Created (no page), Attached (after OnStartPage: it holds the page's
// Application, Request, Response, Server and Session) or Detached (after OnEndPage).
// Methods that need a page object fail with error 424 when the object is not attached.
//
// Thread-safety: none. An object serves one page on the page's thread.

#ifndef VANTIQUERY_FRAME_COMPONENT_H_
#define VANTIQUERY_FRAME_COMPONENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/page_context.h"
#include "src/frame/script_object.h"
#include "src/frame/script_value.h"
#include "src/frame/services.h"

namespace vantiquery {

inline constexpr int32_t kFirstMemberId = 0x60030000;

class Component;

// A method body: the component and the arguments, one per parameter, already copied
// for by-value parameters.
using MethodHandler = ScriptValue (*)(Component& self, std::span<ScriptValue> args);

struct ParamInfo {
  std::u16string_view name;
  bool by_ref = false;
};

struct MethodInfo {
  std::u16string_view name;
  std::vector<ParamInfo> params;
  bool has_result = false;
  MethodHandler handler = nullptr;
};

struct ClassInfo {
  std::u16string_view prog_id;         // "Vantiquery.Search"
  std::u16string_view interface_name;  // "_Search"
  std::string_view class_id;           // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string_view interface_id;
  std::vector<MethodInfo> methods;  // slot order
};

// The first two entries of every method table.
MethodInfo OnStartPageMethod();
MethodInfo OnEndPageMethod();

class Component : public ScriptObject {
 public:
  Component(const ClassInfo& info, std::shared_ptr<const Services> services);
  ~Component() override;

  // An object belongs to one page; copying it would share that page.
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  std::u16string_view ClassName() const override { return info_.prog_id; }
  const ClassInfo& class_info() const { return info_; }

  // The member id of a method name, ignoring case, or nothing for an unknown name.
  std::optional<int32_t> MemberId(std::u16string_view name) const;
  // The method of a member id, or nullptr.
  const MethodInfo* Method(int32_t member_id) const;

  // Calls a method. `args` are the caller's variables, one per parameter (callers pad
  // missing trailing arguments with empty values). Throws 438 for an unknown member id,
  // 450 for more arguments than parameters, and whatever the method raises.
  ScriptValue Invoke(int32_t member_id, std::span<ScriptValue> args);
  // Invoke by name; throws 438 for an unknown name.
  ScriptValue InvokeByName(std::u16string_view name, std::span<ScriptValue> args);

  // Takes the page objects from a ScriptingContext (a ScriptValue holding one);
  // throws 424 when it holds no ScriptingContext. Replaces any page held before.
  void OnStartPage(const ScriptValue& scripting_context);
  // Releases the page objects and, in the classes that hold one, the database
  // connection. Never fails; calling it twice is harmless.
  void OnEndPage();

  bool attached() const { return page_.response != nullptr; }
  const PageContext& page() const { return page_; }

  // The number of components alive in this process (what an unload check looks at).
  static int LiveObjects();

  // The page objects, or error 424 naming `method` when the object is not attached.
  Response& response(std::u16string_view method) const;
  Server& server(std::u16string_view method) const;
  Application& application(std::u16string_view method) const;

  const Services& services() const { return *services_; }

  // "Vantiquery.Search.KeywordHot": where an error of `method` is reported.
  std::string Where(std::u16string_view method) const;

 protected:
  // Closes and drops a held database connection. Classes that hold one override it.
  virtual void ReleaseConnection() {}

 private:
  void RequireAttached(std::u16string_view method) const;

  const ClassInfo& info_;
  std::shared_ptr<const Services> services_;
  PageContext page_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_COMPONENT_H_
