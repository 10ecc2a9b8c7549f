/*
 * Turns a request into decoded parameters, and finished content into responses with their headers.
 * Each response function sets its own Content-Type or Location and then calls AddCommonHeaders, so
 * a new kind of answer has to do the same. PageHead and PageTail build the two halves of a page as
 * plain strings, and MessagePage joins them around a message, encodes the whole and passes it to
 * HtmlResponse.
 */
#include "host/pages/page_kit.h"

#include "src/frame/page_context.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Appends without looking for headers of the same name, so it should run once per response.
void AddCommonHeaders(HttpResponse& response) {
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "same-origin");
  response.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
}

}  // namespace

// http is a reference, so the HttpRequest must outlive this object.
PageRequest::PageRequest(const HttpRequest& request, int code_page)
    : http(request), query(ParseQuery(request.query, code_page)) {
  const std::optional<std::string_view> type = request.Header("Content-Type");
  // The prefix test lets parameters follow the type, as in "; charset=utf-8". For other requests
  // form keeps its default value.
  if (request.method == "POST" && type && type->starts_with("application/x-www-form-urlencoded")) {
    form = ParseQuery(request.body, code_page);
  }
}

std::optional<std::string> PageRequest::Cookie(std::string_view name) const {
  const std::optional<std::string_view> header = http.Header("Cookie");
  if (!header) return std::nullopt;
  return CookieValue(*header, name);
}

// Every code page other than UTF-8 is labelled gbk, so supporting a third one means changing this
// too.
const char* CharsetLabel(int code_page) { return code_page == kCodePageUtf8 ? "utf-8" : "gbk"; }

HttpResponse HtmlResponse(int status, std::string bytes, int code_page) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type",
                                std::string("text/html; charset=") + CharsetLabel(code_page));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  response.body = std::move(bytes);
  return response;
}

// The code page comes from the response itself, which may have been switched away from the site's,
// so the label follows its bytes.
HttpResponse HtmlResponse(int status, const PageResponse& response) {
  return HtmlResponse(status, response.bytes(), response.code_page());
}

// The charset is fixed, so text must already be UTF-8; nothing is converted here.
HttpResponse TextResponse(int status, std::string_view text) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  AddCommonHeaders(response);
  response.body = std::string(text);
  return response;
}

HttpResponse JsonResponse(int status, std::string json) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  response.body = std::move(json);
  return response;
}

// Sets no status, leaving the one a new HttpResponse starts with.
HttpResponse JavascriptResponse(std::string bytes, int code_page) {
  HttpResponse response;
  response.headers.emplace_back(
      "Content-Type", std::string("application/javascript; charset=") + CharsetLabel(code_page));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  response.body = std::move(bytes);
  return response;
}

// After a 303 the browser fetches location with GET, so reloading the page it lands on does not
// post the form again.
HttpResponse SeeOther(std::string location) {
  HttpResponse response;
  response.status = 303;
  response.headers.emplace_back("Location", std::move(location));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  return response;
}

// title and keyword are escaped here, but extra_head is inserted as markup, so callers must escape
// any text they put in it.
std::u16string PageHead(std::u16string_view title, int code_page, std::u16string_view keyword,
                        std::u16string_view extra_head) {
  std::u16string html = u"<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"";
  html += Utf8ToUtf16(CharsetLabel(code_page));
  html += u"\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += EscapeHtml(title);
  html += u"</title>\n<link rel=\"stylesheet\" href=\"/css/site.css\">\n";
  html += extra_head;
  html +=
      u"</head>\n<body>\n<header class=\"top\">\n<a class=\"brand\" href=\"/\">Vantiquery</a>\n"
      u"<form class=\"search\" action=\"/search.asp\" method=\"get\" accept-charset=\"";
  html += Utf8ToUtf16(CharsetLabel(code_page));
  html += u"\">\n<input type=\"search\" name=\"keyword\" value=\"";
  html += EscapeHtml(keyword);
  html +=
      u"\" maxlength=\"200\" placeholder=\"输入关键词\" aria-label=\"关键词\" required>\n"
      u"<button type=\"submit\">搜索</button>\n</form>\n</header>\n<main>\n";
  return html;
}

// scripts is also inserted unescaped, after the main element closes, so the content is already
// parsed when they run.
std::u16string PageTail(std::u16string_view scripts) {
  std::u16string html = u"</main>\n";
  html += scripts;
  html += u"<footer>Vantiquery 元搜索 · <a href=\"/admin/\">管理</a></footer>\n</body>\n</html>\n";
  return html;
}

HttpResponse MessagePage(int status, std::u16string_view heading, std::u16string_view message,
                         int code_page) {
  std::u16string html = PageHead(heading, code_page, u"");
  html += u"<section class=\"message\">\n<h1>";
  html += EscapeHtml(heading);
  html += u"</h1>\n<p>";
  html += EscapeHtml(message);
  html += u"</p>\n</section>\n";
  html += PageTail();
  // The encoder, the header and the meta element from PageHead must all get the same code_page.
  return HtmlResponse(status, EncodeForCodePage(html, code_page), code_page);
}

}  // namespace vantiquery
