#include "src/frame/component.h"

#include <atomic>
#include <utility>

#include "src/frame/script_error.h"
#include "src/frame/script_value.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Atomic, so that components can be created and destroyed on different threads without losing a
// count.
std::atomic<int> live_objects{0};

}  // namespace

MethodInfo OnStartPageMethod() {
  return {u"OnStartPage",
          {{u"ScriptingContext", true}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            self.OnStartPage(args[0]);
            return ScriptValue();
          }};
}

MethodInfo OnEndPageMethod() {
  return {u"OnEndPage", {}, false, [](Component& self, std::span<ScriptValue>) {
            self.OnEndPage();
            return ScriptValue();
          }};
}

Component::Component(const ClassInfo& info, std::shared_ptr<const Services> services)
    : info_(info), services_(std::move(services)) {
  ++live_objects;
}

Component::~Component() { --live_objects; }

int Component::LiveObjects() { return live_objects.load(); }

std::optional<int32_t> Component::MemberId(std::u16string_view name) const {
  for (size_t slot = 0; slot < info_.methods.size(); ++slot) {
    if (EqualsIgnoringAsciiCase(info_.methods[slot].name, name)) {
      // The id is the method's position in the table plus a fixed base, so reordering the table
      // changes the ids callers get.
      return kFirstMemberId + static_cast<int32_t>(slot);
    }
  }
  return std::nullopt;
}

const MethodInfo* Component::Method(int32_t member_id) const {
  // Subtracting in 64 bits keeps an extreme id from overflowing before the range check.
  const int64_t slot = static_cast<int64_t>(member_id) - kFirstMemberId;
  if (slot < 0 || slot >= static_cast<int64_t>(info_.methods.size())) return nullptr;
  return &info_.methods[static_cast<size_t>(slot)];
}

ScriptValue Component::Invoke(int32_t member_id, std::span<ScriptValue> args) {
  const MethodInfo* method = Method(member_id);
  if (method == nullptr) {
    throw MakeError(kUnknownMember, Utf16ToUtf8(info_.prog_id),
                    "no member with id " + std::to_string(member_id));
  }
  if (args.size() > method->params.size()) {
    throw MakeError(kWrongArgumentCount, Where(method->name),
                    std::to_string(args.size()) + " arguments given, " +
                        std::to_string(method->params.size()) + " taken");
  }
  if (method->handler == nullptr) {
    throw MakeError(kActionNotSupported, Where(method->name),
                    "this version of the library does not provide it");
  }
  // The method works on its own copies; only by-reference parameters are written back.
  std::vector<ScriptValue> own(method->params.size());
  for (size_t i = 0; i < args.size(); ++i) own[i] = args[i];
  ScriptValue result;
  try {
    result = method->handler(*this, own);
  } catch (const ScriptError& error) {
    // A conversion deep inside says only what failed; the caller also learns where.
    if (error.where() != kValueConversionWhere) throw;
    throw ScriptError(error.number(), error.description(), Where(method->name), error.detail(),
                      error.kind());
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (method->params[i].by_ref) args[i] = std::move(own[i]);
  }
  if (!method->has_result) return ScriptValue();
  return result;
}

ScriptValue Component::InvokeByName(std::u16string_view name, std::span<ScriptValue> args) {
  const std::optional<int32_t> id = MemberId(name);
  if (!id) {
    throw MakeError(kUnknownMember, Utf16ToUtf8(info_.prog_id),
                    "no method named '" + Utf16ToUtf8(name) + "'");
  }
  return Invoke(*id, args);
}

void Component::OnStartPage(const ScriptValue& scripting_context) {
  std::shared_ptr<ScriptingContext> context;
  if (scripting_context.is_object()) {
    context = std::dynamic_pointer_cast<ScriptingContext>(scripting_context.object());
  }
  // Checked before page_ is touched: a wrong argument throws and leaves an earlier attachment in
  // place. A null pointer here means either that the value was no object or that it was an object
  // of another type.
  if (context == nullptr) {
    throw MakeError(kObjectRequired, Where(u"OnStartPage"),
                    "the argument is not the page's ScriptingContext");
  }
  page_.application = context->application();
  page_.request = context->request();
  page_.response = context->response();
  page_.server = context->server();
  page_.session = context->session();
  // Moved last, because the lines above still read through context.
  page_.scripting_context = std::move(context);
}

void Component::OnEndPage() {
  page_.application.reset();
  page_.request.reset();
  page_.response.reset();
  page_.server.reset();
  page_.session.reset();
  page_.scripting_context.reset();
  // Runs once the page pointers are cleared, so the release cannot rely on page_.
  ReleaseConnection();
}

void Component::RequireAttached(std::u16string_view method) const {
  if (!attached()) {
    throw MakeError(kObjectRequired, Where(method),
                    "the object is not attached to a page (OnStartPage was not called)");
  }
}

// The reference is backed by the pointer in page_, which OnEndPage resets, so callers should not
// keep it beyond the page. The method name serves only to say in the error which call needed the
// page.
Response& Component::response(std::u16string_view method) const {
  RequireAttached(method);
  return *page_.response;
}

Server& Component::server(std::u16string_view method) const {
  RequireAttached(method);
  return *page_.server;
}

Application& Component::application(std::u16string_view method) const {
  RequireAttached(method);
  return *page_.application;
}

std::string Component::Where(std::u16string_view method) const {
  return Utf16ToUtf8(info_.prog_id) + "." + Utf16ToUtf8(method);
}

}  // namespace vantiquery
