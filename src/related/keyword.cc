#include "src/related/keyword.h"

#include "src/frame/shared_methods.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class Keyword : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& KeywordClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Keyword",
      u"_Keyword",
      "{589D11C8-ECE6-47F8-96A3-7F8D664F4EB0}",
      "{9F901B20-74AF-4E76-BA5C-C84066819170}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"KeywordList",
                         {{u"Keyword"}, {u"Url"}, {u"Charset"}, {u"KeywordStart"}, {u"KeywordEnd"}},
                         true),
       GetHttpPageMethod(false), BytesToBstrMethod(), KeywordEncodeMethod(),
       UnavailableMethod(u"KeywordGather",
                         {{u"Keyword"}, {u"Url"}, {u"Charset"}, {u"KeywordStart"}, {u"KeywordEnd"}},
                         false)}};
  return info;
}

std::shared_ptr<Component> MakeKeyword(std::shared_ptr<const Services> services) {
  return std::make_shared<Keyword>(KeywordClassInfo(), std::move(services));
}

}  // namespace vantiquery
