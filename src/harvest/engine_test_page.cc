#include "src/harvest/engine_test_page.h"

#include "src/fetch/fetch_methods.h"
#include "src/fetch/marker_text.h"
#include "src/frame/shared_methods.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/harvest/engine_profile.h"
#include "src/harvest/engine_result_file.h"

namespace vantiquery {
namespace {

// An address written into the administrator's page: "&" as the cache files write it,
// and "<", ">" and '"' escaped too, so that a third-party page cannot put markup there.
std::u16string AddressForPage(std::u16string_view url) {
  return ReplaceUnits(url, {{u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'"', u"&quot;"}});
}

// The harvest of the profile in `args`, every item written into the page as title,
// summary and address lines instead of a file; by the profile's markers or by `selectors`.
void HarvestIntoPage(Component& self, std::span<ScriptValue> args, const ItemSelectors* selectors) {
  const EngineProfile profile(args);
  Response& response = self.response(u"EngineTest");
  HarvestEngineItems(
      self, u"EngineTest", profile, std::nullopt,
      [&](const HarvestedItem& item) {
        std::u16string lines = FormatXMLCode(item.title);
        lines += u"<br>";
        lines += FormatXMLCode(item.content);
        lines += u"<br>";
        lines += AddressForPage(item.url);
        lines += u"<br><br>";
        response.Write(lines);
      },
      selectors);
}

// EngineTest(<engine profile>): the same harvest as Download, written into the page.
MethodInfo EngineTestMethod() {
  return {u"EngineTest", EngineProfileParams(), false,
          [](Component& self, std::span<ScriptValue> args) {
            HarvestIntoPage(self, args, nullptr);
            return ScriptValue();
          }};
}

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
      {OnStartPageMethod(), OnEndPageMethod(), EngineTestMethod(), GetHttpPageMethod(true),
       BytesToBstrMethod(), DefinedFiltrationMethod(), GBToUTF8Method(), GetTextMethod(),
       FiltrationHtmlCodeMethod(), FormatXMLCodeMethod()}};
  return info;
}

void EngineTestBySelectors(Component& engine_test, std::span<ScriptValue> profile,
                           const ItemSelectors& selectors) {
  HarvestIntoPage(engine_test, profile, &selectors);
}

std::shared_ptr<Component> MakeEngineTest(std::shared_ptr<const Services> services) {
  return std::make_shared<EngineTest>(EngineTestClassInfo(), std::move(services));
}

}  // namespace vantiquery
