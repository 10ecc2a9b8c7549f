// The loadable library's C entry points, used as a host uses them: register the classes,
// get a factory by class id, make and release an object, ask whether the library can go.
// This binary links only the shared library.

#include "src/exports.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "src/frame/component.h"

namespace vantiquery {
namespace {

struct HostRegistry {
  std::map<std::string, std::pair<std::string, std::string>> classes;  // ProgID -> (id, model)
  bool refuse = false;
};

// Returns 0 for success and nonzero for refusal. The strings are copied into the map, so the entry
// does not depend on the library's pointers.
int32_t AddClass(void* context, const char* prog_id, const char* class_id,
                 const char* threading_model) {
  auto* registry = static_cast<HostRegistry*>(context);
  if (registry->refuse) return 1;
  registry->classes[prog_id] = {class_id, threading_model};
  return 0;
}

// Removing a ProgID that was not registered counts as a failure, so a successful unregistration
// shows that the names match those added.
int32_t RemoveClass(void* context, const char* prog_id, const char*) {
  return static_cast<HostRegistry*>(context)->classes.erase(prog_id) == 1 ? 0 : 1;
}

TEST(ExportsTest, RegistersTheEightClassesAndRemovesThem) {
  HostRegistry registry;
  const VantiqueryRegistrar registrar{&registry, &AddClass, &RemoveClass};
  ASSERT_EQ(VantiqueryRegisterServer(&registrar), VANTIQUERY_OK);
  ASSERT_EQ(registry.classes.size(), 8u);
  for (const char* prog_id :
       {"Vantiquery.Search", "Vantiquery.Polymerizer", "Vantiquery.Keyword",
        "Vantiquery.EngineTest", "Vantiquery.KeywordTest", "Vantiquery.WordSegmentation",
        "Vantiquery.Download", "Vantiquery.Browse"}) {
    SCOPED_TRACE(prog_id);
    ASSERT_TRUE(registry.classes.contains(prog_id));
    EXPECT_EQ(registry.classes[prog_id].first.size(), 38u);  // {8-4-4-4-12}
    EXPECT_EQ(registry.classes[prog_id].second, "Apartment");
  }
  EXPECT_EQ(registry.classes["Vantiquery.Search"].first, "{34905C6A-A7C5-4423-8F32-076444C389EF}");
  ASSERT_EQ(VantiqueryUnregisterServer(&registrar), VANTIQUERY_OK);
  EXPECT_TRUE(registry.classes.empty());

  // One refusal by the callback must make the whole registration report failure.
  HostRegistry refusing;
  refusing.refuse = true;
  const VantiqueryRegistrar refused{&refusing, &AddClass, &RemoveClass};
  EXPECT_EQ(VantiqueryRegisterServer(&refused), VANTIQUERY_REGISTRATION_FAILED);
  EXPECT_EQ(VantiqueryRegisterServer(nullptr), VANTIQUERY_INVALID_ARGUMENT);
}

TEST(ExportsTest, FactoryMakesObjectsAndTheLibraryKnowsWhenItCanGo) {
  const VantiqueryClassFactory* factory = nullptr;
  ASSERT_EQ(VantiqueryGetClassObject("{34905c6a-a7c5-4423-8f32-076444c389ef}", &factory),
            VANTIQUERY_OK);  // class ids compare ignoring case
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(factory->prog_id, "Vantiquery.Search");
  // Holding a factory does not keep the library loaded; only a live object does, as the checks
  // around create_instance show.
  EXPECT_EQ(VantiqueryCanUnloadNow(), VANTIQUERY_OK);

  void* object = factory->create_instance();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(VantiqueryCanUnloadNow(), VANTIQUERY_FALSE);
  // The factory hands out an untyped pointer, so the cast relies on it having been made from a
  // Component pointer.
  auto* search = static_cast<Component*>(object);
  std::vector<ScriptValue> args = {ScriptValue(u"abc")};
  EXPECT_EQ(search->InvokeByName(u"KeywordEncode", args).text(), u"947181");
  // The object goes back through the factory that made it, not through delete, and the library can
  // then be unloaded again.
  factory->release_instance(object);
  EXPECT_EQ(VantiqueryCanUnloadNow(), VANTIQUERY_OK);

  const VantiqueryClassFactory* none = nullptr;
  EXPECT_EQ(VantiqueryGetClassObject("{00000000-0000-0000-0000-000000000000}", &none),
            VANTIQUERY_CLASS_NOT_AVAILABLE);
  // On failure the output pointer must be null, so a caller cannot pick up a factory by mistake.
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace vantiquery
