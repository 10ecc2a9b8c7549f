#include "src/harvest/engine_test_page.h"

#include "src/frame/shared_methods.h"
#include "src/harvest/engine_profile.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class EngineTest : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& EngineTestClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.EngineTest",
      u"_EngineTest",
      "{1E2E98B0-AC4D-4F2F-94FA-C1522B66FF2E}",
      "{ED5D19BF-B291-4995-9ED2-0F9B916EC937}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"EngineTest", EngineProfileParams(), false), GetHttpPageMethod(true),
       BytesToBstrMethod(), DefinedFiltrationMethod(), GBToUTF8Method(), GetTextMethod(),
       FiltrationHtmlCodeMethod(), FormatXMLCodeMethod()}};
  return info;
}

std::shared_ptr<Component> MakeEngineTest(std::shared_ptr<const Services> services) {
  return std::make_shared<EngineTest>(EngineTestClassInfo(), std::move(services));
}

}  // namespace vantiquery
