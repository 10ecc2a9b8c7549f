#include "src/harvest/download.h"

#include "src/frame/shared_methods.h"
#include "src/harvest/engine_profile.h"

#include "src/fetch/fetch_methods.h"

namespace vantiquery {
namespace {

class Download : public Component {
 public:
  using Component::Component;
};

}  // namespace

const ClassInfo& DownloadClassInfo() {
  static const ClassInfo info{
      u"Vantiquery.Download",
      u"_Download",
      "{8ED21A25-7B56-4603-A4B4-964367DB8CF6}",
      "{030EA332-FCB4-41B1-B704-275264B2DAD4}",
      {OnStartPageMethod(), OnEndPageMethod(),
       UnavailableMethod(u"Download", EngineProfileParams(), false), GetHttpPageMethod(true),
       BytesToBstrMethod(), DefinedFiltrationMethod(), KeywordEncodeMethod(), GBToUTF8Method(),
       GetTextMethod(), FiltrationHtmlCodeMethod(), FormatXMLCodeMethod()}};
  return info;
}

std::shared_ptr<Component> MakeDownload(std::shared_ptr<const Services> services) {
  return std::make_shared<Download>(DownloadClassInfo(), std::move(services));
}

}  // namespace vantiquery
