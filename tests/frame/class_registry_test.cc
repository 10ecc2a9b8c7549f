#include "src/frame/class_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

class Named : public ScriptObject {
 public:
  std::u16string_view ClassName() const override { return u"Test.Named"; }
};

TEST(ClassRegistryTest, CreatesByNameIgnoringCase) {
  ClassRegistry registry;
  registry.Register(u"Test.Named", [] { return std::make_shared<Named>(); });
  EXPECT_TRUE(registry.Contains(u"test.named"));
  EXPECT_EQ(registry.Create(u"TEST.NAMED")->ClassName(), u"Test.Named");
}

TEST(ClassRegistryTest, FailuresAre429NamingTheClass) {
  ClassRegistry registry;
  registry.Register(u"Test.Throws", []() -> std::shared_ptr<ScriptObject> {
    throw MakeError(kPermissionDenied, "factory", "refused");
  });
  registry.Register(u"Test.Nothing", [] { return std::shared_ptr<ScriptObject>(); });
  for (std::u16string_view name : {u"Test.Missing", u"Test.Throws", u"Test.Nothing"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_THAT([&] { registry.Create(name); },
                ThrowsScriptError(kCannotCreateObject, HasSubstr(Utf16ToUtf8(name))));
  }
  EXPECT_TRUE(registry.Unregister(u"Test.Throws"));
  EXPECT_FALSE(registry.Unregister(u"Test.Throws"));
}

TEST(ClassRegistryTest, LibraryObjectsMadeThroughTheServerJoinThePage) {
  TestHost host;
  std::shared_ptr<ScriptObject> object =
      host.page().scripting_context()->server()->CreateObject(u"Vantiquery.WordSegmentation");
  auto component = std::dynamic_pointer_cast<Component>(object);
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(component->attached());
  EXPECT_EQ(component->page().response, host.page().scripting_context()->response());
}

}  // namespace
}  // namespace vantiquery
