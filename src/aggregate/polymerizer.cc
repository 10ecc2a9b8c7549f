#include "src/aggregate/polymerizer.h"

#include "src/frame/shared_methods.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class Polymerizer : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& PolymerizerClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Polymerizer",
      u"_Polymerizer",
      "{499C6495-66AF-403E-8676-ED08F993B5F5}",
      "{E0C6C84F-376C-4A4E-B7B8-0F63DD7B6B99}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"Polymerizer",
                         {{u"Keyword"}, {u"EngineCount"}, {u"IndexFolder"}, {u"SourceShow"}},
                         false),
       FiltrationKeywordMethod(), FormatXMLCodeMethod(), EnKeywordMethod(), KeywordEncodeMethod(),
       UnavailableMethod(u"WordSegmentation", {{u"Str"}}, true),
       UnavailableMethod(u"PageExtraction",
                         {{u"Keyword"}, {u"EngineCount"}, {u"IndexFolder"}, {u"SourceShow"}},
                         false),
       UnavailableMethod(u"RepeatPage", {{u"Keyword"}, {u"P"}, {u"IndexFolder"}}, false),
       UnavailableMethod(u"QueryRepeatPage", {{u"P"}, {u"Url"}}, true),
       UnavailableMethod(u"QuickSort",
                         {{u"InputData", true}, {u"ArraySN", true}, {u"Low"}, {u"High"}}, true),
       UnavailableMethod(u"OutputDB", {{u"Keyword"}, {u"P"}, {u"IndexFolder"}}, false)}};
  return info;
}

std::shared_ptr<Component> MakePolymerizer(std::shared_ptr<const Services> services) {
  return std::make_shared<Polymerizer>(PolymerizerClassInfo(), std::move(services));
}

}  // namespace vantiquery
