// The character-set stream ("Adodb.Stream") on ICU: bytes in, text out in a character
// set named by a web label (charset_labels.h).

#ifndef VANTIQUERY_SRC_PLATFORM_ICU_CHARSET_STREAM_H_
#define VANTIQUERY_SRC_PLATFORM_ICU_CHARSET_STREAM_H_

#include <memory>

#include "src/frame/web_services.h"

namespace vantiquery {

std::shared_ptr<CharsetStream> MakeIcuCharsetStream();

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_ICU_CHARSET_STREAM_H_
