// Method table entries of the keyword routines that several classes carry
// (KeywordEncode, EnKeyword, FiltrationKeyword, GBToUTF8). Every class's entry calls
// the one implementation in keyword_forms.h.

#ifndef VANTIQUERY_FRAME_SHARED_METHODS_H_
#define VANTIQUERY_FRAME_SHARED_METHODS_H_

#include "src/frame/component.h"

namespace vantiquery {

// KeywordEncode(Keyword): the KeywordCode; null fails with 94.
MethodInfo KeywordEncodeMethod();
// EnKeyword(Keyword): the hexadecimal form; null fails with 94.
MethodInfo EnKeywordMethod();
// FiltrationKeyword(Str): empty for empty or "", else the cleaned text; null fails.
MethodInfo FiltrationKeywordMethod();
// GBToUTF8(Keyword): sets the response's code page to 65001 and returns Keyword as it
// is (null included). Needs an attached object.
MethodInfo GBToUTF8Method();

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SHARED_METHODS_H_
