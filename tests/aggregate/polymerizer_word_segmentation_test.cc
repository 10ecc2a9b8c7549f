// Polymerizer.WordSegmentation: the pass-through to a Vantiquery.WordSegmentation object
// made by the page's Server, which never fails.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "src/frame/script_error.h"
#include "src/platform/linux_platform.h"
#include "src/textseg/word_segmentation.h"
#include "tests/fakes/test_host.h"
#include "tests/fakes/word_list_files.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

// An object a host may make under any name that is not a class of the library.
class NotAClass : public ScriptObject {
 public:
  std::u16string_view ClassName() const override { return u"Test.NotAClass"; }
};

class PolymerizerWordSegmentationTest : public ::testing::Test {
 protected:
  PolymerizerWordSegmentationTest() {
    RegisterLinuxHostServices(host_.registry(), PlatformConfig{"/nonexistent"});
    WriteWordListFiles(folder_ / "wordlists", {u"中文", u"分词"});
    host_.SetWordListFolder(folder_ / "wordlists");
    // The class as the library registers it, counting the objects made.
    auto services = std::make_shared<Services>();
    services->regex = MakeLinuxServices()->regex;
    services->word_list_folder = folder_ / "wordlists";
    host_.registry().Register(u"Vantiquery.WordSegmentation", [this, services] {
      ++created_;
      return std::shared_ptr<ScriptObject>(MakeWordSegmentation(services));
    });
    polymerizer_ = host_.Create(u"Vantiquery.Polymerizer");
  }

  ScriptValue PassThrough(ScriptValue str) {
    return TestHost::Call(*polymerizer_, u"WordSegmentation", {std::move(str)});
  }

  TestFolder folder_;
  TestHost host_{folder_.path()};
  std::shared_ptr<Component> polymerizer_;
  std::atomic<int> created_{0};
};

TEST_F(PolymerizerWordSegmentationTest, ReturnsWhatTheClassReturns) {
  const ScriptValue result = PassThrough(ScriptValue(u"x中文分词法y"));
  ASSERT_TRUE(result.is_text());
  EXPECT_EQ(result.text(), u"x 中文 分词 法y");
  EXPECT_EQ(created_, 1);
  // The object was attached to this page: the dictionary is in the page's store.
  EXPECT_FALSE(host_.application().Get(u"DictionaryA").is_empty_text());
  // Numbers are text to the class.
  EXPECT_EQ(PassThrough(ScriptValue(12)).text(), u"12");
}

TEST_F(PolymerizerWordSegmentationTest, TheEmptyTextMakesNothing) {
  for (const ScriptValue& str : {ScriptValue(u""), ScriptValue()}) {
    EXPECT_TRUE(PassThrough(str).is_empty());
  }
  EXPECT_EQ(created_, 0);
  EXPECT_TRUE(host_.application().Get(u"DictionaryA").is_empty());
}

TEST_F(PolymerizerWordSegmentationTest, EveryScriptErrorGivesTheEmptyValue) {
  // Null: the class gives empty for it.
  EXPECT_TRUE(PassThrough(ScriptValue::Null()).is_empty());

  // An argument without a text form: the call fails with 13.
  EXPECT_TRUE(PassThrough(ScriptValue(ScriptArray{ScriptValue(1)})).is_empty());

  // The word lists are missing: the call fails with 53.
  std::filesystem::remove_all(folder_ / "wordlists");
  EXPECT_TRUE(PassThrough(ScriptValue(u"中文")).is_empty());

  // The class cannot be made (429).
  host_.registry().Unregister(u"Vantiquery.WordSegmentation");
  EXPECT_TRUE(PassThrough(ScriptValue(u"中文")).is_empty());

  // The name makes something else than a class of the library.
  host_.registry().Register(u"Vantiquery.WordSegmentation", [] {
    return std::shared_ptr<ScriptObject>(std::make_shared<NotAClass>());
  });
  EXPECT_TRUE(PassThrough(ScriptValue(u"中文")).is_empty());

  // The Polymerizer object is not attached: there is no Server to make the object (424).
  auto detached = host_.Create(u"Vantiquery.Polymerizer", /*attach=*/false);
  EXPECT_TRUE(TestHost::Call(*detached, u"WordSegmentation", {ScriptValue(u"中文")}).is_empty());
}

// A WordSegmentation class whose method fails with something that is not a script error.
const ClassInfo& BrokenClassInfo() {
  static const ClassInfo info{u"Vantiquery.WordSegmentation",
                              u"_WordSegmentation",
                              "{00000000-0000-0000-0000-000000000001}",
                              "{00000000-0000-0000-0000-000000000002}",
                              {OnStartPageMethod(), OnEndPageMethod(),
                               MethodInfo{u"WordSegmentation",
                                          {{u"Text"}},
                                          true,
                                          [](Component&, std::span<ScriptValue>) -> ScriptValue {
                                            throw std::logic_error("a fault of the program");
                                          }}}};
  return info;
}

TEST_F(PolymerizerWordSegmentationTest, AFaultThatIsNoScriptErrorIsNotSwallowed) {
  host_.registry().Register(u"Vantiquery.WordSegmentation", [] {
    return std::shared_ptr<ScriptObject>(
        std::make_shared<Component>(BrokenClassInfo(), std::make_shared<Services>()));
  });
  EXPECT_THROW(PassThrough(ScriptValue(u"中文")), std::logic_error);
}

}  // namespace
}  // namespace vantiquery
