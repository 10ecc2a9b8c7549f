/*
 * Finds the ICU converter for a web character-set label by trimming the label, lowering it and
 * comparing it with a constant table. Nothing is opened or converted here; the result is only a
 * name for ICU.
 */
#include "src/platform/charset_labels.h"

#include <string>

#include "src/frame/text.h"

namespace vantiquery {
namespace {

// One accepted spelling and its converter. Labels must be stored in lower case, since the lookup
// lowers its input but not the table; an entry with a capital letter would not be found.
struct LabelEntry {
  std::u16string_view label;
  const char* converter;
};

constexpr const char* kGbk = "windows-936-2000";
// Used for the iso-8859-1 labels too: the byte 0x80 then reads as the euro sign, where strict
// ISO-8859-1 has a control character.
constexpr const char* kWindows1252 = "windows-1252";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kBig5 = "windows-950-2000";
constexpr const char* kEucKr = "windows-949";
constexpr const char* kShiftJis = "ibm-943_P15A-2003";
// The plain labels "utf-16" and "unicode" state no byte order and are taken as little-endian;
// big-endian text needs "utf-16be" or "unicodefffe".
constexpr const char* kUtf16Le = "UTF-16LE";

// Labels of the WHATWG Encoding Standard, each with the converter that decodes as a
// browser does.
constexpr LabelEntry kLabels[] = {
    // GBK: a page labelled gb2312 holds GBK.
    {u"chinese", kGbk},
    {u"csgb2312", kGbk},
    {u"csiso58gb231280", kGbk},
    {u"gb2312", kGbk},
    {u"gb_2312", kGbk},
    {u"gb_2312-80", kGbk},
    {u"gbk", kGbk},
    {u"iso-ir-58", kGbk},
    {u"x-gbk", kGbk},
    {u"gb18030", "gb18030"},
    // UTF-8.
    {u"unicode-1-1-utf-8", kUtf8},
    {u"unicode11utf8", kUtf8},
    {u"unicode20utf8", kUtf8},
    {u"utf-8", kUtf8},
    {u"utf8", kUtf8},
    {u"x-unicode20utf8", kUtf8},
    // windows-1252: a byte is one character; what browsers read iso-8859-1 and ascii as.
    {u"ansi_x3.4-1968", kWindows1252},
    {u"ascii", kWindows1252},
    {u"cp1252", kWindows1252},
    {u"cp819", kWindows1252},
    {u"csisolatin1", kWindows1252},
    {u"ibm819", kWindows1252},
    {u"iso-8859-1", kWindows1252},
    {u"iso-ir-100", kWindows1252},
    {u"iso8859-1", kWindows1252},
    {u"iso88591", kWindows1252},
    {u"iso_8859-1", kWindows1252},
    {u"iso_8859-1:1987", kWindows1252},
    {u"l1", kWindows1252},
    {u"latin1", kWindows1252},
    {u"us-ascii", kWindows1252},
    {u"windows-1252", kWindows1252},
    {u"x-cp1252", kWindows1252},
    // Big5.
    {u"big5", kBig5},
    {u"big5-hkscs", kBig5},
    {u"cn-big5", kBig5},
    {u"csbig5", kBig5},
    {u"x-x-big5", kBig5},
    // EUC-KR.
    {u"cseuckr", kEucKr},
    {u"csksc56011987", kEucKr},
    {u"euc-kr", kEucKr},
    {u"iso-ir-149", kEucKr},
    {u"korean", kEucKr},
    {u"ks_c_5601-1987", kEucKr},
    {u"ks_c_5601-1989", kEucKr},
    {u"ksc5601", kEucKr},
    {u"ksc_5601", kEucKr},
    {u"windows-949", kEucKr},
    // Shift_JIS and EUC-JP.
    {u"csshiftjis", kShiftJis},
    {u"ms932", kShiftJis},
    {u"ms_kanji", kShiftJis},
    {u"shift-jis", kShiftJis},
    {u"shift_jis", kShiftJis},
    {u"sjis", kShiftJis},
    {u"windows-31j", kShiftJis},
    {u"x-sjis", kShiftJis},
    {u"cseucpkdfmtjapanese", "EUC-JP"},
    {u"euc-jp", "EUC-JP"},
    {u"x-euc-jp", "EUC-JP"},
    // Cyrillic.
    {u"cskoi8r", "ibm-878"},
    {u"koi", "ibm-878"},
    {u"koi8", "ibm-878"},
    {u"koi8-r", "ibm-878"},
    {u"koi8_r", "ibm-878"},
    {u"koi8-u", "ibm-1168"},
    {u"windows-1251", "windows-1251"},
    {u"cp1251", "windows-1251"},
    {u"x-cp1251", "windows-1251"},
    // Other single-byte pages of the web.
    {u"windows-1250", "windows-1250"},
    {u"windows-1253", "windows-1253"},
    {u"windows-1254", "windows-1254"},
    {u"windows-1255", "windows-1255"},
    {u"windows-1256", "windows-1256"},
    {u"windows-1257", "windows-1257"},
    {u"windows-1258", "windows-1258"},
    {u"iso-8859-2", "ISO-8859-2"},
    {u"iso-8859-5", "ISO-8859-5"},
    {u"iso-8859-7", "ISO-8859-7"},
    {u"iso-8859-15", "ISO-8859-15"},
    {u"windows-874", "windows-874"},
    // UTF-16.
    {u"csunicode", kUtf16Le},
    {u"iso-10646-ucs-2", kUtf16Le},
    {u"ucs-2", kUtf16Le},
    {u"unicode", kUtf16Le},
    {u"unicodefeff", kUtf16Le},
    {u"utf-16", kUtf16Le},
    {u"utf-16le", kUtf16Le},
    {u"unicodefffe", "UTF-16BE"},
    {u"utf-16be", "UTF-16BE"},
};

// ASCII white space only. A no-break space or an ideographic space around a label stays in it and
// makes the lookup fail.
bool IsLabelSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

}  // namespace

// The pointer refers to a string constant, so the caller neither frees it nor needs to copy it.
// For example, " GB2312\n" is trimmed to "GB2312", lowered to "gb2312" and answered with
// "windows-936-2000".
const char* IcuConverterForLabel(std::u16string_view label) {
  while (!label.empty() && IsLabelSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsLabelSpace(label.back())) label.remove_suffix(1);
  const std::u16string lowered = AsciiLower(label);
  for (const LabelEntry& entry : kLabels) {
    // The whole label has to match: "gb2312" is found, but "gb2312;" is not.
    if (entry.label == lowered) return entry.converter;
  }
  // Empty labels and labels made only of white space end here too, since no table entry is empty.
  // The caller must test for null before handing the result to ICU.
  return nullptr;
}

}  // namespace vantiquery
