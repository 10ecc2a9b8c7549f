// ClassRegistry: creates script objects by name.
//
// The host's object factory: the library's eight classes ("Vantiquery.Search", ...) and
// the host's own services ("Scripting.FileSystemObject", "Microsoft.XMLDOM", the HTTP
// clients, the character-set stream) are entries of one registry, so that a test or a
// site can replace or remove any of them by name. Names ignore ASCII case.
//
// Thread-safety: safe to use from several threads; registration takes a lock.

#ifndef VANTIQUERY_FRAME_CLASS_REGISTRY_H_
#define VANTIQUERY_FRAME_CLASS_REGISTRY_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/mutex.h"
#include "src/frame/script_object.h"
#include "src/frame/thread_annotations.h"

namespace vantiquery {

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<ScriptObject>()>;

  ClassRegistry() = default;
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // Adds or replaces the factory of a name.
  void Register(std::u16string_view name, Factory factory);
  // Removes a name; returns false when it was not registered.
  bool Unregister(std::u16string_view name);
  bool Contains(std::u16string_view name) const;
  // The factory of a name (to wrap it); an empty one when the name is not registered.
  Factory FactoryOf(std::u16string_view name) const;
  // Registered names, in no particular order.
  std::vector<std::u16string> Names() const;

  // A new object of the named class. Throws ScriptError 429 naming the class when the
  // name is unknown, when the factory fails or when it returns nothing.
  std::shared_ptr<ScriptObject> Create(std::u16string_view name) const;

 private:
  static std::u16string Key(std::u16string_view name);

  mutable SharedMutex mutex_;
  std::map<std::u16string, Factory> factories_ GUARDED_BY(mutex_);  // key: lowered name
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_CLASS_REGISTRY_H_
