#include "src/harvest/engine_result_file.h"

#include "src/fetch/marker_text.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"

namespace vantiquery {

std::u16string EscapeAddress(std::u16string_view url) { return EscapeXmlText(url); }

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
  return ListFileText(ItemLine(fragments, kEngineItemSlots));
}

}  // namespace vantiquery
