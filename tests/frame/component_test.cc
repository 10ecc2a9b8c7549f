/*
 * Drives the library's scriptable classes the way a script host does: create an object by its
 * program name, attach it to a page with OnStartPage, call its members by name or number, and
 * release the page with OnEndPage. TestHost creates the objects and supplies the pages; passing
 * false as the second argument of Create leaves the object unattached. That separates methods that
 * only compute, which work without a page, from those that reach into the page and fail with
 * kObjectRequired. Member numbers follow slot order, so reordering a class's methods changes the
 * numbers its callers use.
 */
#include "src/frame/component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/library.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/fakes/test_host.h"

namespace vantiquery {
namespace {

// The method names of every class in slot order.
TEST(ComponentTest, MethodTablesInSlotOrder) {
  const struct {
    std::u16string_view prog_id;
    std::vector<std::u16string_view> methods;
  } classes[] = {
      {u"Vantiquery.Search",
       {u"SQLConn", u"FiltrationKeyword", u"Search", u"DownloadPage", u"EnKeyword",
        u"KeywordEncode", u"KeywordAdd", u"KeywordUpdate", u"KeywordHot"}},
      {u"Vantiquery.Polymerizer",
       {u"Polymerizer", u"FiltrationKeyword", u"FormatXMLCode", u"EnKeyword", u"KeywordEncode",
        u"WordSegmentation", u"PageExtraction", u"RepeatPage", u"QueryRepeatPage", u"QuickSort",
        u"OutputDB"}},
      {u"Vantiquery.Keyword",
       {u"KeywordList", u"GetHTTPPage", u"BytesToBstr", u"KeywordEncode", u"KeywordGather"}},
      {u"Vantiquery.EngineTest",
       {u"EngineTest", u"GetHTTPPage", u"BytesToBstr", u"DefinedFiltration", u"GBToUTF8",
        u"GetText", u"FiltrationHtmlCode", u"FormatXMLCode"}},
      {u"Vantiquery.KeywordTest", {u"KeywordTest", u"GetHTTPPage", u"BytesToBstr"}},
      {u"Vantiquery.WordSegmentation",
       {u"WordSegmentation", u"FiltrationText", u"FormatBlank", u"GetPinYin", u"DistillCN",
        u"BigramSegmentation", u"WordAnalysis"}},
      {u"Vantiquery.Download",
       {u"Download", u"GetHTTPPage", u"BytesToBstr", u"DefinedFiltration", u"KeywordEncode",
        u"GBToUTF8", u"GetText", u"FiltrationHtmlCode", u"FormatXMLCode"}},
      {u"Vantiquery.Browse",
       {u"Browse", u"KeywordTag", u"PageTypeVerify", u"GetHTTPPage", u"BytesToBstr",
        u"WebPageCharset", u"ContentText"}},
  };
  // One host serves the whole loop. The objects are created unattached because the checks read
  // only class descriptions and member numbers, which need no page.
  TestHost host;
  ASSERT_EQ(LibraryClasses().size(), std::size(classes));
  for (const auto& c : classes) {
    SCOPED_TRACE(Utf16ToUtf8(c.prog_id));
    auto object = host.Create(c.prog_id, false);
    ASSERT_NE(object, nullptr);
    const ClassInfo& info = object->class_info();
    // The two page methods come before the class's own and are left out of the expected lists,
    // hence the 2. An added method fails here even if it sits last and shifts no other number.
    ASSERT_EQ(info.methods.size(), c.methods.size() + 2);
    EXPECT_EQ(object->MemberId(u"OnStartPage"), 0x60030000);
    EXPECT_EQ(object->MemberId(u"onendpage"), 0x60030001);
    // The class's own methods start at the third slot, so entry i has the number 0x60030002 + i.
    // For Vantiquery.Search, i = 2 is the method Search with 0x60030004.
    for (size_t i = 0; i < c.methods.size(); ++i) {
      EXPECT_EQ(object->MemberId(c.methods[i]), 0x60030002 + static_cast<int32_t>(i));
    }
    // The prefix "Vantiquery." is 11 characters long, so substr(11) leaves the bare class name:
    // "Vantiquery.Search" gives "_Search".
    EXPECT_EQ(info.interface_name, u"_" + std::u16string(c.prog_id.substr(11)));
    // 38 is the length of a GUID written in braces: 32 hex digits, 4 hyphens and the 2 braces.
    EXPECT_EQ(info.class_id.size(), 38u);
  }
}

TEST(ComponentTest, MemberIdsAndParameters) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search", false);
  // KeywordHot is the ninth method of its class (i = 8), so its number is 0x60030002 + 8 =
  // 0x6003000A. The next line shows that case plays no part in the lookup.
  EXPECT_EQ(search->MemberId(u"KeywordHot"), 0x6003000A);
  EXPECT_EQ(search->MemberId(u"KEYWORDHOT"), 0x6003000A);
  // A failed lookup is an ordinary result, not an error: MemberId gives nullopt for an unknown
  // name and Method a null pointer for an unknown number. Invoking such a member throws instead,
  // as InvokeErrors checks.
  EXPECT_EQ(search->MemberId(u"NoSuchMethod"), std::nullopt);
  const MethodInfo* sql_conn = search->Method(0x60030002);
  ASSERT_NE(sql_conn, nullptr);
  EXPECT_EQ(sql_conn->params.size(), 4u);
  for (const ParamInfo& param : sql_conn->params) EXPECT_TRUE(param.by_ref);
  EXPECT_TRUE(search->Method(0x60030000)->params[0].by_ref);  // ScriptingContext

  auto polymerizer = host.Create(u"Vantiquery.Polymerizer", false);
  const MethodInfo* quick_sort = polymerizer->Method(*polymerizer->MemberId(u"QuickSort"));
  // One signature can mix both ways of passing: the first two parameters refer to the caller's
  // values, while the third is the method's own copy.
  EXPECT_TRUE(quick_sort->params[0].by_ref);
  EXPECT_TRUE(quick_sort->params[1].by_ref);
  EXPECT_FALSE(quick_sort->params[2].by_ref);
  EXPECT_EQ(polymerizer->Method(0x6003000D), nullptr);  // one past OutputDB

  auto download = host.Create(u"Vantiquery.Download", false);
  EXPECT_EQ(download->Method(*download->MemberId(u"Download"))->params.size(), 20u);
  EXPECT_TRUE(download->Method(*download->MemberId(u"FiltrationHtmlCode"))->params[0].by_ref);
}

TEST(ComponentTest, ClassIdentifiersAreDistinct) {
  // The set drops duplicates, so its final size counts distinct identifiers: 8 classes with a
  // class and an interface identifier each, plus the type library's, make 17. An identifier pasted
  // from another class would make the size smaller. Adding a class raises the number by 2.
  std::set<std::string_view> ids;
  for (const LibraryClass& entry : LibraryClasses()) {
    ids.insert(entry.info->class_id);
    ids.insert(entry.info->interface_id);
  }
  ids.insert(kTypeLibraryId);
  EXPECT_EQ(ids.size(), 17u);
}

TEST(ComponentTest, UnattachedObjectComputesButCannotReachThePage) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search", false);
  EXPECT_FALSE(search->attached());
  // The code lists each character of "979899", the joined character codes, with its count in order
  // of first appearance: 9 four times, 7 once, 8 once, giving "94" "71" "81".
  EXPECT_EQ(TestHost::Call(*search, u"KeywordEncode", {ScriptValue(u"abc")}).text(), u"947181");
  auto download = host.Create(u"Vantiquery.Download", false);
  // GBToUTF8 sets the code page of the response, so without a page it has nothing to act on, even
  // though its result is just the text it was given.
  EXPECT_THAT([&] { TestHost::Call(*download, u"GBToUTF8", {ScriptValue(u"x")}); },
              ThrowsScriptError(kObjectRequired));
}

TEST(ComponentTest, LifecycleStartEndAndRepeat) {
  TestHost host;
  auto download = host.Create(u"Vantiquery.Download", false);
  download->OnStartPage(host.page().ScriptingContextValue());
  EXPECT_TRUE(download->attached());
  EXPECT_EQ(TestHost::Call(*download, u"GBToUTF8", {ScriptValue(u"中文")}).text(), u"中文");
  EXPECT_EQ(host.response().code_page(), kCodePageUtf8);
  EXPECT_EQ(host.response().text(), u"");  // nothing written

  // A second OnStartPage replaces the page.
  Page& second = host.NewPage();
  download->OnStartPage(second.ScriptingContextValue());
  // Comparing the pointers proves that the object now holds the second page's own response, not
  // merely one that looks alike.
  EXPECT_EQ(download->page().response.get(), second.scripting_context()->response().get());

  // OnEndPage twice: everything released, neither call fails.
  download->OnEndPage();
  download->OnEndPage();
  const PageContext& page = download->page();
  EXPECT_EQ(page.application, nullptr);
  EXPECT_EQ(page.request, nullptr);
  EXPECT_EQ(page.response, nullptr);
  EXPECT_EQ(page.server, nullptr);
  EXPECT_EQ(page.session, nullptr);
  // The same call succeeded while the object was attached, so the error comes from the release and
  // not from the argument.
  EXPECT_THAT([&] { TestHost::Call(*download, u"GBToUTF8", {ScriptValue(u"x")}); },
              ThrowsScriptError(kObjectRequired));
  // Detached, it still computes.
  EXPECT_EQ(TestHost::Call(*download, u"KeywordEncode", {ScriptValue(u"ABC")}).text(), u"947181");
}

TEST(ComponentTest, OnEndPageOnAnObjectThatNeverConnected) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search");
  EXPECT_NO_THROW(search->OnEndPage());
  EXPECT_FALSE(search->attached());
}

TEST(ComponentTest, OnStartPageNeedsAScriptingContext) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search", false);
  std::vector<ScriptValue> args = {ScriptValue(u"not a page")};
  EXPECT_THAT([&] { search->InvokeByName(u"OnStartPage", args); },
              ThrowsScriptError(kObjectRequired));
  // The same argument vector is used again after the failed call, now holding a real page, which
  // shows that a refused OnStartPage does not keep the object from being attached later.
  args[0] = host.page().ScriptingContextValue();
  search->InvokeByName(u"OnStartPage", args);
  EXPECT_TRUE(search->attached());
  EXPECT_TRUE(args[0].is_object());  // left unchanged
}

TEST(ComponentTest, ByValueArgumentsAreTheMethodsOwnCopy) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search");
  // InvokeByName works on the caller's vector itself, so a method that changed a by-value
  // parameter in place would show up in args[0] afterwards.
  std::vector<ScriptValue> args = {ScriptValue(u"  a  (b)  ")};
  EXPECT_EQ(search->InvokeByName(u"FiltrationKeyword", args).text(), u"a b");
  EXPECT_EQ(args[0].text(), u"  a  (b)  ");
}

TEST(ComponentTest, InvokeErrors) {
  TestHost host;
  auto search = host.Create(u"Vantiquery.Search");
  std::vector<ScriptValue> two = {ScriptValue(u"a"), ScriptValue(u"b")};
  EXPECT_THAT([&] { search->InvokeByName(u"KeywordEncode", two); },
              ThrowsScriptError(kWrongArgumentCount));
  EXPECT_THAT([&] { search->InvokeByName(u"Nope", two); }, ThrowsScriptError(kUnknownMember));
  // The number lies far past the last slot of this class, 0x6003000A, so an unknown number fails
  // with the same error as an unknown name.
  EXPECT_THAT([&] { search->Invoke(0x60030100, two); }, ThrowsScriptError(kUnknownMember));
  // Null arguments to the keyword forms fail with 94.
  for (std::u16string_view method : {u"KeywordEncode", u"EnKeyword", u"FiltrationKeyword"}) {
    SCOPED_TRACE(Utf16ToUtf8(method));
    EXPECT_THAT([&] { TestHost::Call(*search, method, {ScriptValue::Null()}); },
                ThrowsScriptError(kInvalidUseOfNull));
  }
}

TEST(ComponentTest, SharedKeywordRoutinesAgreeOnEveryClass) {
  TestHost host;
  for (std::u16string_view prog_id : {u"Vantiquery.Search", u"Vantiquery.Polymerizer",
                                      u"Vantiquery.Keyword", u"Vantiquery.Download"}) {
    SCOPED_TRACE(Utf16ToUtf8(prog_id));
    auto object = host.Create(prog_id);
    // The joined codes are "-10544-12604". Counted in order of first appearance, that is "-" 2,
    // "1" 2, "0" 2, "5" 1, "4" 3, "2" 1, "6" 1.
    EXPECT_EQ(TestHost::Call(*object, u"KeywordEncode", {ScriptValue(u"中文")}).text(),
              u"-2120251432161");
  }
  for (std::u16string_view prog_id : {u"Vantiquery.Search", u"Vantiquery.Polymerizer"}) {
    auto object = host.Create(prog_id);
    EXPECT_EQ(TestHost::Call(*object, u"EnKeyword", {ScriptValue(u"a b")}).text(), u"006100200062");
    // With no text to filter the result is Empty, not a text of length zero; a caller that tests
    // the kind of the value sees the difference.
    EXPECT_TRUE(TestHost::Call(*object, u"FiltrationKeyword", {ScriptValue(u"")}).is_empty());
    EXPECT_TRUE(TestHost::Call(*object, u"FiltrationKeyword", {ScriptValue()}).is_empty());
  }
  for (std::u16string_view prog_id : {u"Vantiquery.EngineTest", u"Vantiquery.Download"}) {
    // Each class gets a new page, so that the code page read below was set by this object's call
    // and not by the class before it.
    host.NewPage();
    auto object = host.Create(prog_id);
    // Null passes through here and still switches the code page, whereas the keyword forms reject
    // it with an error.
    EXPECT_TRUE(TestHost::Call(*object, u"GBToUTF8", {ScriptValue::Null()}).is_null());
    EXPECT_EQ(host.response().code_page(), kCodePageUtf8);
  }
}

TEST(ComponentTest, LiveObjectsAreCounted) {
  // The counter is shared by the whole process, so the test measures the change from its starting
  // value and does not assume zero.
  const int before = Component::LiveObjects();
  {
    // The inner scope destroys both objects and the host before the last check, which therefore
    // also fails if the host keeps an object alive.
    TestHost host;
    auto a = host.Create(u"Vantiquery.Browse");
    auto b = host.Create(u"Vantiquery.Keyword");
    EXPECT_EQ(Component::LiveObjects(), before + 2);
  }
  EXPECT_EQ(Component::LiveObjects(), before);
}

}  // namespace
}  // namespace vantiquery
