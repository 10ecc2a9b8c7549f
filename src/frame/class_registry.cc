#include "src/frame/class_registry.h"

#include <utility>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string ClassRegistry::Key(std::u16string_view name) { return AsciiLower(name); }

void ClassRegistry::Register(std::u16string_view name, Factory factory) {
  SharedMutexLock lock(mutex_);
  factories_[Key(name)] = std::move(factory);
}

bool ClassRegistry::Unregister(std::u16string_view name) {
  SharedMutexLock lock(mutex_);
  return factories_.erase(Key(name)) > 0;
}

bool ClassRegistry::Contains(std::u16string_view name) const {
  ReaderMutexLock lock(mutex_);
  return factories_.contains(Key(name));
}

std::vector<std::u16string> ClassRegistry::Names() const {
  ReaderMutexLock lock(mutex_);
  std::vector<std::u16string> names;
  for (const auto& entry : factories_) names.push_back(entry.first);
  return names;
}

ClassRegistry::Factory ClassRegistry::FactoryOf(std::u16string_view name) const {
  ReaderMutexLock lock(mutex_);
  const auto found = factories_.find(Key(name));
  return found == factories_.end() ? Factory() : found->second;
}

std::shared_ptr<ScriptObject> ClassRegistry::Create(std::u16string_view name) const {
  const Factory factory = FactoryOf(name);
  const std::string utf8_name = Utf16ToUtf8(name);
  if (!factory) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "no class is registered as '" + utf8_name + "'");
  }
  std::shared_ptr<ScriptObject> object;
  try {
    object = factory();
  } catch (const ScriptError& error) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "creating '" + utf8_name + "' failed: " + error.description());
  }
  if (object == nullptr) {
    throw MakeError(kCannotCreateObject, "Server.CreateObject",
                    "creating '" + utf8_name + "' failed");
  }
  return object;
}

}  // namespace vantiquery
