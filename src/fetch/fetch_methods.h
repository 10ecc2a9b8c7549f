// Method table entries of the fetch and text routines that several classes carry. Each
// class's entry calls the one implementation in page_fetch.h or marker_text.h.

#ifndef VANTIQUERY_SRC_FETCH_FETCH_METHODS_H_
#define VANTIQUERY_SRC_FETCH_FETCH_METHODS_H_

#include "src/frame/component.h"

namespace vantiquery {

// GetHTTPPage(Url, Charset) or, with the header, GetHTTPPage(Url, Charset, HeaderName,
// HeaderValue): the decoded page or empty; never fails.
MethodInfo GetHttpPageMethod(bool takes_header);
// BytesToBstr(Body, Charset): Body (an array of bytes) decoded; fails with the stream's
// error.
MethodInfo BytesToBstrMethod();
// GetText(Html, StartHtml, EndHtml, FiltrationHtml, SN).
MethodInfo GetTextMethod();
// DefinedFiltration(Str, StrList).
MethodInfo DefinedFiltrationMethod();
// FiltrationHtmlCode(Str): Str is by reference and receives the cleaned text too.
MethodInfo FiltrationHtmlCodeMethod();
// FormatXMLCode(Str).
MethodInfo FormatXMLCodeMethod();

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_FETCH_FETCH_METHODS_H_
