#include "src/related/keyword_test_page.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class KeywordTest : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& KeywordTestClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.KeywordTest",
      u"_KeywordTest",
      "{C871435E-2867-4EE7-B18F-F1FC587688EB}",
      "{8FA0BB2E-CA82-473D-B608-9B4FACC6AFFD}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"KeywordTest",
                         {{u"Keyword"}, {u"Url"}, {u"Charset"}, {u"KeywordStart"}, {u"KeywordEnd"}},
                         false),
       GetHttpPageMethod(false), BytesToBstrMethod()}};
  return info;
}

std::shared_ptr<Component> MakeKeywordTest(std::shared_ptr<const Services> services) {
  return std::make_shared<KeywordTest>(KeywordTestClassInfo(), std::move(services));
}

}  // namespace vantiquery
