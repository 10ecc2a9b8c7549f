#include "host/site/site_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "host/site/application_store.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

TEST(PageTest, ResponseCollectsUntilEnd) {
  Page page({"/srv/site", "", kCodePageGbk}, std::make_shared<ClassRegistry>(),
            std::make_shared<ApplicationStore>());
  auto response = page.scripting_context()->response();
  response->Write(u"a");
  response->Write(u"中");
  // Ending the response does not throw here; later writes are accepted and dropped, so "lost"
  // never reaches the text.
  response->End();
  response->Write(u"lost");
  EXPECT_EQ(page.response().text(), u"a中");
  EXPECT_TRUE(page.response().ended());
}

TEST(PageTest, ServerEncodesInTheCurrentCodePage) {
  Page page({"/srv/site", "", kCodePageGbk}, std::make_shared<ClassRegistry>(),
            std::make_shared<ApplicationStore>());
  auto server = page.scripting_context()->server();
  EXPECT_EQ(server->URLEncode(u"中"), u"%D6%D0");
  // The server object was obtained before this change and still follows it: the same character is
  // two bytes in GBK (D6 D0) and three in UTF-8 (E4 B8 AD).
  page.response().set_code_page(kCodePageUtf8);
  EXPECT_EQ(server->URLEncode(u"中"), u"%E4%B8%AD");
  EXPECT_THROW(page.response().set_code_page(1252), ScriptError);
  // A relative path is resolved against the site's root, and its backslash becomes a forward
  // slash.
  EXPECT_EQ(server->MapPath(u"Temp\\x.xml"), "/srv/site/Temp/x.xml");
  EXPECT_THROW(server->CreateObject(u"No.Such"), ScriptError);
}

// Each write goes out in the code page current when it was made.
TEST(PageTest, EachWriteIsEncodedInTheCodePageOfItsTime) {
  Page page({"/srv/site", "", kCodePageGbk}, std::make_shared<ClassRegistry>(),
            std::make_shared<ApplicationStore>());
  PageResponse& response = page.response();
  response.Write(u"中");
  response.set_code_page(kCodePageUtf8);
  response.Write(u"中");
  response.set_code_page(kCodePageGbk);
  response.Write(u"\U0001F600a");  // no code in 936: one "?" per unit
  EXPECT_EQ(response.bytes(), "\xD6\xD0\xE4\xB8\xAD??a");
  EXPECT_EQ(response.text(), u"中中\U0001F600a");
}

// A page can be given its own HTTP clients; every other name comes from the registry.
TEST(PageTest, HttpClientsCanComeFromThePage) {
  // Carries a name that tells which factory made it. ClassName returns a view into the object, so
  // the view is valid only while the object lives; the checks below compare it within the same
  // expression that creates the object.
  class NamedObject : public ScriptObject {
   public:
    explicit NamedObject(std::u16string name) : name_(std::move(name)) {}
    std::u16string_view ClassName() const override { return name_; }

   private:
    std::u16string name_;
  };
  auto registry = std::make_shared<ClassRegistry>();
  // Registered under a name that the page's own factory also handles, so the check below shows
  // that the page's factory goes first.
  registry->Register(u"MSXML2.ServerXMLHTTP",
                     [] { return std::make_shared<NamedObject>(u"from the registry"); });
  registry->Register(u"Scripting.FileSystemObject",
                     [] { return std::make_shared<NamedObject>(u"files"); });
  PageSettings settings{"/srv/site", "", kCodePageGbk};
  // Receives the name as the script spelled it, which is why the expected text below is in lower
  // case. A null result reaches the script as a ScriptError.
  settings.http_clients = [](std::u16string_view name) -> std::shared_ptr<ScriptObject> {
    if (name == u"Microsoft.ServerXMLHTTP") return nullptr;
    return std::make_shared<NamedObject>(u"from the page: " + std::u16string(name));
  };
  Page page(settings, registry, std::make_shared<ApplicationStore>());
  auto server = page.scripting_context()->server();
  EXPECT_EQ(server->CreateObject(u"msxml2.serverxmlhttp")->ClassName(),
            u"from the page: msxml2.serverxmlhttp");
  // This factory would answer to any name but one, so getting "files" shows it is not asked for
  // classes other than HTTP clients.
  EXPECT_EQ(server->CreateObject(u"Scripting.FileSystemObject")->ClassName(), u"files");
  EXPECT_THROW(server->CreateObject(u"Microsoft.ServerXMLHTTP"), ScriptError);
}

TEST(ApplicationStoreTest, NamedValuesIgnoreCaseAndAreSharedSafely) {
  ApplicationStore store;
  EXPECT_TRUE(store.Get(u"DictionaryA").is_empty());
  store.Set(u"DictionaryA", ScriptValue(u"words"));
  EXPECT_EQ(store.Get(u"dictionarya").text(), u"words");

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes its own key, k0 to k3, while all of them read one shared value. The
    // number t is captured by copy because the loop goes on changing it; the store is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 1000; ++i) {
        store.Set(u"k" + std::u16string(1, static_cast<char16_t>(u'0' + t)), ScriptValue(i));
        store.Get(u"DictionaryA");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read after the joins, so the last write of the loop, 999, is the one found. It was stored as
  // k3 and is looked up as K3.
  EXPECT_EQ(store.Get(u"K3").int32(), 999);
}

TEST(ApplicationStoreTest, EmptyTextAndNamesThatDifferInCaseOnly) {
  ApplicationStore store;
  const struct {
    const char* label;
    // Kept apart from a stored empty value, so that a missing name and an explicit empty are both
    // tried. Zero and null do not count as empty text.
    std::optional<ScriptValue> value;  // none: never set
    bool empty_text;
  } cases[] = {
      {"never set", std::nullopt, true},
      {"empty", ScriptValue(), true},
      {"the empty text", ScriptValue(u""), true},
      {"a text", ScriptValue(u"x"), false},
      {"zero", ScriptValue(0), false},
      {"null", ScriptValue::Null(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The label gives each case a name of its own, so no case sees a value left by an earlier one.
    const std::u16string name = u"Value " + Utf8ToUtf16(c.label);
    if (c.value) store.Set(name, *c.value);
    EXPECT_EQ(store.IsEmptyText(name), c.empty_text);
    // The shortcut must agree with fetching the value and asking it, also when the name is given
    // in lower case.
    EXPECT_EQ(store.IsEmptyText(AsciiLower(name)), store.Get(name).is_empty_text());
  }
  // One value per name whatever its case; names that differ in more than case are apart.
  store.Set(u"Dictionary", ScriptValue(u"a"));
  // Replaces the value set under the other spelling, whereas the trailing underscore on the next
  // line makes a separate name.
  store.Set(u"DICTIONARY", ScriptValue(u"b"));
  store.Set(u"Dictionary_", ScriptValue(u"c"));
  EXPECT_EQ(store.Get(u"dictionary").text(), u"b");
  EXPECT_EQ(store.Get(u"DICTIONARY_").text(), u"c");
  EXPECT_TRUE(store.Get(u"Dictionar").is_empty());
}

}  // namespace
}  // namespace vantiquery
