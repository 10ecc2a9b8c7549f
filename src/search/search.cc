#include "src/search/search.h"

#include "src/frame/shared_methods.h"

namespace vantiquery {
namespace {

class Search : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& SearchClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Search",
      u"_Search",
      "{34905C6A-A7C5-4423-8F32-076444C389EF}",
      "{0EDB63B1-AD6B-4FF7-B928-E45F38E3C14D}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"SQLConn",
                         {{u"SQLServerName", true},
                          {u"SQLDBUserName", true},
                          {u"SQLDBPassword", true},
                          {u"SQLDBName", true}},
                         true),
       FiltrationKeywordMethod(),
       UnavailableMethod(
           u"Search", {{u"Keyword"}, {u"Anew"}, {u"EngineCount"}, {u"IndexFolder"}, {u"UpdateDay"}},
           false),
       UnavailableMethod(u"DownloadPage", {{u"Keyword"}, {u"EngineCount"}}, false),
       EnKeywordMethod(), KeywordEncodeMethod(),
       UnavailableMethod(u"KeywordAdd", {{u"Keyword"}, {u"KeywordCode"}}, false),
       UnavailableMethod(u"KeywordUpdate", {{u"ID"}}, false),
       UnavailableMethod(u"KeywordHot", {{u"ID"}}, false)}};
  return info;
}

std::shared_ptr<Component> MakeSearch(std::shared_ptr<const Services> services) {
  return std::make_shared<Search>(SearchClassInfo(), std::move(services));
}

}  // namespace vantiquery
