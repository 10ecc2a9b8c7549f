// Web character-set labels mapped to ICU converters, the way browsers map them.
//
// Pages and engine profiles name their character set with the labels of the web
// ("gb2312", "utf-8", "big5", ...). A browser reads a page labelled gb2312 as GBK, since
// real pages so labelled hold GBK characters; ICU's own "gb2312" is strict EUC-CN and
// would mangle them, so labels are mapped here before ICU sees them. Labels match
// without regard to ASCII case and surrounding white space.
//
// Thread-safety: pure function over constant data.

#ifndef VANTIQUERY_SRC_PLATFORM_CHARSET_LABELS_H_
#define VANTIQUERY_SRC_PLATFORM_CHARSET_LABELS_H_

#include <string_view>

namespace vantiquery {

// The ICU converter name for a label, or nullptr for a label this decoder does not know.
const char* IcuConverterForLabel(std::u16string_view label);

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_CHARSET_LABELS_H_
