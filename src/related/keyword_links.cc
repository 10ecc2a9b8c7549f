/*
 * Turns a harvested word into one entry of the related-keyword list, escaping it separately for
 * each of the two places it fills. KeywordListItem joins the two escaped forms with fixed markup,
 * and no state outlives a call. For the word a&b the address gets a%26b and the text a&amp;b.
 */
#include "src/related/keyword_links.h"

#include "src/frame/percent_encoding.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

bool NeedsPercentEncoding(char16_t unit) {
  switch (unit) {
    case u'%':
    case u'&':
    case u'#':
    case u'+':
    case u'=':
    case u'?':
    case u'"':
    case u'\'':
    case u'<':
    case u'>':
    case u'\\':
      return true;
    default:
      return unit < 0x20 || unit == 0x7F;
  }
}

}  // namespace

std::u16string KeywordLinkAddressValue(std::u16string_view word) {
  std::u16string out;
  out.reserve(word.size());
  for (const char16_t unit : word) {
    if (NeedsPercentEncoding(unit)) {
      // Every unit encoded here is ASCII: one byte in any code page the site uses.
      AppendPercentEscape(out, static_cast<unsigned char>(unit));
    } else if (unit == 0x2028) {
      out += u"&#8232;";
    } else if (unit == 0x2029) {
      out += u"&#8233;";
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

// EscapeHtml has to run first: applied afterwards, it would escape the ampersand of a reference
// such as &#92; and the link would show the reference instead of a backslash.
std::u16string KeywordLinkText(std::u16string_view word) {
  // The references EscapeHtml writes hold none of these units.
  return ReplaceUnits(EscapeHtml(word), {{u'\\', u"&#92;"},
                                         {u'\r', u"&#13;"},
                                         {u'\n', u"&#10;"},
                                         {0x2028, u"&#8232;"},
                                         {0x2029, u"&#8233;"}});
}

std::u16string KeywordListItem(std::u16string_view word) {
  std::u16string item = u"<br>\u00B7<a href=\\\"search.asp?keyword=";
  item += KeywordLinkAddressValue(word);
  item += u"\\\" style=\\\"line-height: 150%;\\\">";
  item += KeywordLinkText(word);
  item += u"</a>";
  return item;
}

}  // namespace vantiquery
