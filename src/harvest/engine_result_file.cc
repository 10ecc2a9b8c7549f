#include "src/harvest/engine_result_file.h"

#include "src/fetch/marker_text.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string EngineResultPath(std::u16string_view engine_id, std::u16string_view keyword_code) {
  std::u16string path = u"Temp\\";
  path += engine_id;
  path += u'_';
  path += keyword_code;
  path += u".xml";
  return path;
}

std::u16string EscapeAddress(std::u16string_view url) {
  return ReplaceUnits(WithoutXmlForbiddenUnits(url),
                      {{u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}});
}

std::u16string EngineItemFragment(std::u16string_view search_engine, const HarvestedItem& item) {
  std::u16string fragment = u"<item><engine>";
  fragment += FormatXMLCode(search_engine);
  fragment += u"</engine><sn>";
  fragment += DecimalText(item.sequence_number);
  fragment += u"</sn><url>";
  fragment += EscapeAddress(item.url);
  fragment += u"</url><title>";
  fragment += FormatXMLCode(item.title);
  fragment += u"</title><content>";
  fragment += FormatXMLCode(item.content);
  fragment += u"</content></item>";
  return fragment;
}

std::u16string EngineResultFileText(std::span<const std::u16string> fragments) {
  std::u16string items;
  for (size_t slot = 0; slot < kEngineItemSlots; ++slot) {
    if (slot > 0) items += u' ';
    if (slot < fragments.size()) items += fragments[slot];
  }
  return ListFileText(items);
}

}  // namespace vantiquery
