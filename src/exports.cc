/*
 * Lets a C host register the library's classes, obtain a factory by class id, and create or
 * release objects through plain function pointers. Registration, removal and lookup all walk one
 * factory table, built on first use from LibraryClasses(). Objects made by a factory are kept in a
 * mutex-guarded map keyed by their raw pointer, and the release function drops the map's
 * reference.
 */
#include "src/exports.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/frame/mutex.h"
#include "src/frame/text.h"
#include "src/frame/thread_annotations.h"
#include "src/library.h"
#include "src/platform/linux_platform.h"

namespace vantiquery {
namespace {

// Objects handed out through the C interface, kept alive until released.
struct Instances {
  Mutex mutex;
  std::map<void*, std::shared_ptr<Component>> live GUARDED_BY(mutex);
};

Instances& LiveInstances() {
  static Instances instances;
  return instances;
}

std::shared_ptr<const Services> SharedServices() {
  // One services object is shared by all instances; if making it throws, the static stays
  // uninitialised and the next call tries again.
  static const std::shared_ptr<const Services> services = MakeLinuxServices();
  return services;
}

template <size_t Index>
void* CreateInstance() {
  try {
    std::shared_ptr<Component> object = LibraryClasses()[Index].make(SharedServices());
    // Taken before the move below, which empties object; the same pointer is the key
    // ReleaseInstance looks up.
    void* handle = object.get();
    Instances& instances = LiveInstances();
    MutexLock lock(instances.mutex);
    instances.live.emplace(handle, std::move(object));
    return handle;
  } catch (...) {
    // No exception may cross the C boundary, so a failure becomes null.
    return nullptr;
  }
}

void ReleaseInstance(void* object) {
  // Declared before the lock, so it is destroyed after the mutex is released: if this is the last
  // reference, the component's destructor runs without the lock held.
  std::shared_ptr<Component> released;
  Instances& instances = LiveInstances();
  MutexLock lock(instances.mutex);
  const auto found = instances.live.find(object);
  // A pointer that is not in the map is ignored.
  if (found == instances.live.end()) return;
  released = std::move(found->second);
  instances.live.erase(found);
}

struct FactoryNames {
  std::string prog_id;
  std::string class_id;
};

template <size_t... Index>
std::vector<VantiqueryClassFactory> MakeFactories(std::index_sequence<Index...>,
                                                  const std::vector<FactoryNames>& names) {
  // The callback takes no argument, so the class number is compiled in: entry 3 gets
  // CreateInstance<3>. The c_str() pointers stay valid only while names is alive and unchanged.
  return {VantiqueryClassFactory{names[Index].prog_id.c_str(), names[Index].class_id.c_str(),
                                 &CreateInstance<Index>, &ReleaseInstance}...};
}

const std::vector<VantiqueryClassFactory>& Factories() {
  static const std::vector<FactoryNames> names = [] {
    std::vector<FactoryNames> result;
    for (const LibraryClass& entry : LibraryClasses()) {
      result.push_back({Utf16ToUtf8(entry.info->prog_id), std::string(entry.info->class_id)});
    }
    return result;
  }();
  // The 8 must equal the number of entries in LibraryClasses(): with seven, names[7] would be read
  // past the end.
  static const std::vector<VantiqueryClassFactory> factories =
      MakeFactories(std::make_index_sequence<8>(), names);
  return factories;
}

}  // namespace
}  // namespace vantiquery

using vantiquery::Factories;

extern "C" int32_t VantiqueryRegisterServer(const VantiqueryRegistrar* registrar) {
  if (registrar == nullptr || registrar->add_class == nullptr) return VANTIQUERY_INVALID_ARGUMENT;
  const std::string threading(vantiquery::kThreadingModel);
  for (const VantiqueryClassFactory& factory : Factories()) {
    // Classes accepted before a refusal stay registered.
    if (registrar->add_class(registrar->context, factory.prog_id, factory.class_id,
                             threading.c_str()) != 0) {
      return VANTIQUERY_REGISTRATION_FAILED;
    }
  }
  return VANTIQUERY_OK;
}

extern "C" int32_t VantiqueryUnregisterServer(const VantiqueryRegistrar* registrar) {
  if (registrar == nullptr || registrar->remove_class == nullptr) {
    return VANTIQUERY_INVALID_ARGUMENT;
  }
  int32_t result = VANTIQUERY_OK;
  for (const VantiqueryClassFactory& factory : Factories()) {
    if (registrar->remove_class(registrar->context, factory.prog_id, factory.class_id) != 0) {
      result = VANTIQUERY_REGISTRATION_FAILED;
    }
  }
  return result;
}

extern "C" int32_t VantiqueryGetClassObject(const char* class_id,
                                            const VantiqueryClassFactory** factory) {
  if (class_id == nullptr || factory == nullptr) return VANTIQUERY_INVALID_ARGUMENT;
  *factory = nullptr;
  const std::u16string wanted = vantiquery::Utf8ToUtf16(class_id);
  for (const VantiqueryClassFactory& candidate : Factories()) {
    if (vantiquery::EqualsIgnoringAsciiCase(vantiquery::Utf8ToUtf16(candidate.class_id), wanted)) {
      *factory = &candidate;
      return VANTIQUERY_OK;
    }
  }
  return VANTIQUERY_CLASS_NOT_AVAILABLE;
}

extern "C" int32_t VantiqueryCanUnloadNow(void) {
  return vantiquery::Component::LiveObjects() == 0 ? VANTIQUERY_OK : VANTIQUERY_FALSE;
}
