#include "src/snapshot/browse.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class Browse : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& BrowseClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Browse",
      u"_Browse",
      "{C87F7057-8856-48DE-8583-0FA4C0275D23}",
      "{7C4093E2-1C75-4D54-911C-DC23211EAE56}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"Browse", {{u"Keyword"}, {u"Url"}, {u"BrowseDefaultCharset"}}, false),
       UnavailableMethod(u"KeywordTag", {{u"Html"}, {u"Keyword"}}, true),
       UnavailableMethod(u"PageTypeVerify", {{u"Url"}}, true),
       UnavailableMethod(u"GetHTTPPage", {{u"Url"}, {u"BrowseDefaultCharset"}}, true),
       BytesToBstrMethod(),
       UnavailableMethod(u"WebPageCharset", {{u"Str"}, {u"BrowseDefaultCharset"}}, true),
       UnavailableMethod(u"ContentText", {{u"Html"}}, true)}};
  return info;
}

std::shared_ptr<Component> MakeBrowse(std::shared_ptr<const Services> services) {
  return std::make_shared<Browse>(BrowseClassInfo(), std::move(services));
}

}  // namespace vantiquery
