/*
 * Builds the site's HTTP answers: each builder sets the headers of its content type, adds the
 * shared browser restrictions and moves or copies the body in. Nothing here converts text, so a
 * body must arrive already encoded in the charset its header names.
 */
#include "host/pages/http_answers.h"

#include "host/encoding/code_pages.h"

namespace vantiquery {
namespace {

void AddCommonHeaders(HttpResponse& response) {
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Keeps page addresses, such as the aggregation page's with its token in `t`, out of the Referer
  // sent to other sites.
  response.headers.emplace_back("Referrer-Policy", "same-origin");
  // DENY would also block the search page's own harvest frames, which DownloadPage answers through
  // HtmlResponse.
  response.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
}

}  // namespace

HttpResponse HtmlResponse(int status, std::string bytes, int code_page) {
  HttpResponse response;
  response.status = status;
  // The label must match the code page given to EncodeForCodePage, or the browser misreads the
  // bytes.
  response.headers.emplace_back("Content-Type",
                                std::string("text/html; charset=") + CharsetLabel(code_page));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  response.body = std::move(bytes);
  return response;
}

HttpResponse HtmlResponse(int status, const PageResponse& response) {
  return HtmlResponse(status, response.bytes(), response.code_page());
}

HttpResponse TextResponse(int status, std::string_view text) {
  HttpResponse response;
  response.status = status;
  // Sets no Cache-Control, unlike the other builders.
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

HttpResponse JavascriptResponse(std::string bytes, int code_page) {
  HttpResponse response;
  // The status stays at HttpResponse's default.
  response.headers.emplace_back(
      "Content-Type", std::string("application/javascript; charset=") + CharsetLabel(code_page));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  response.body = std::move(bytes);
  return response;
}

HttpResponse SeeOther(std::string location) {
  HttpResponse response;
  // 303 makes the browser fetch `location` with GET, whatever the request's method was.
  response.status = 303;
  response.headers.emplace_back("Location", std::move(location));
  response.headers.emplace_back("Cache-Control", "no-store");
  AddCommonHeaders(response);
  return response;
}

}  // namespace vantiquery
