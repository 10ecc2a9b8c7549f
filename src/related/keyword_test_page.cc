/*
 * Runs a harvest for a page and writes the words straight out, storing nothing itself. The class
 * adds no state to Component: the method table carries the work, in a lambda that passes the
 * script's arguments on by position. The vector of words is complete before writing starts, so a
 * harvest that throws leaves no partial list on the page.
 */
#include "src/related/keyword_test_page.h"

#include "src/fetch/fetch_methods.h"
#include "src/frame/text.h"
#include "src/related/keyword_harvest.h"

namespace vantiquery {
namespace {

// KeywordTest(Keyword, Url, Charset, KeywordStart, KeywordEnd): the source's words for
// the keyword as given, each escaped for HTML and followed by "<br>", one write per word.
MethodInfo KeywordTestMethod() {
  return {u"KeywordTest",
          {{u"Keyword"}, {u"Url"}, {u"Charset"}, {u"KeywordStart"}, {u"KeywordEnd"}},
          false,
          [](Component& self, std::span<ScriptValue> args) {
            Response& response = self.response(u"KeywordTest");
            const std::vector<std::u16string> words = HarvestRelatedKeywords(
                self, u"KeywordTest", args[0], KeywordSource{args[1], args[2], args[3], args[4]});
            // Escaping makes markup inside a word visible as characters, so the page shows exactly
            // what the markers cut out.
            for (const std::u16string& word : words) response.Write(EscapeHtml(word) + u"<br>");
            return ScriptValue();
          }};
}

class KeywordTest : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& KeywordTestClassInfo() {
  // Built on the first call and shared by every object MakeKeywordTest creates.
  static const ClassInfo info{u"Vantiquery.KeywordTest",
                              u"_KeywordTest",
                              "{C871435E-2867-4EE7-B18F-F1FC587688EB}",
                              "{8FA0BB2E-CA82-473D-B608-9B4FACC6AFFD}",
                              {OnStartPageMethod(), OnEndPageMethod(), KeywordTestMethod(),
                               GetHttpPageMethod(false), BytesToBstrMethod()}};
  return info;
}

std::shared_ptr<Component> MakeKeywordTest(std::shared_ptr<const Services> services) {
  return std::make_shared<KeywordTest>(KeywordTestClassInfo(), std::move(services));
}

}  // namespace vantiquery
