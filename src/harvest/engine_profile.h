// EngineProfile: the twenty values that describe one search engine, passed in this order
// to Download and EngineTest.

#ifndef VANTIQUERY_SRC_HARVEST_ENGINE_PROFILE_H_
#define VANTIQUERY_SRC_HARVEST_ENGINE_PROFILE_H_

#include <vector>

#include "src/frame/component.h"

namespace vantiquery {

// The parameters ID, Keyword, SearchEngine, Url, KeywordGBToUTF8, Charset, HeaderName,
// HeaderValue, ErrorHtml, ItemStart, ItemEnd, UrlStart, UrlEnd, UrlFiltration,
// TitleStart, TitleEnd, TitleFiltration, ContentStart, ContentEnd, ContentFiltration.
inline std::vector<ParamInfo> EngineProfileParams() {
  return {{u"ID"},         {u"Keyword"},          {u"SearchEngine"},
          {u"Url"},        {u"KeywordGBToUTF8"},  {u"Charset"},
          {u"HeaderName"}, {u"HeaderValue"},      {u"ErrorHtml"},
          {u"ItemStart"},  {u"ItemEnd"},          {u"UrlStart"},
          {u"UrlEnd"},     {u"UrlFiltration"},    {u"TitleStart"},
          {u"TitleEnd"},   {u"TitleFiltration"},  {u"ContentStart"},
          {u"ContentEnd"}, {u"ContentFiltration"}};
}

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_HARVEST_ENGINE_PROFILE_H_
