/*
 * Builds whole HTML pages around a piece of content, as UTF-16 text. PageStart writes everything
 * ahead of the content and leaves the main element open; PageEnd closes it, so the two belong
 * together as a pair. MessagePage puts a heading and a paragraph between them and encodes the
 * result. FrameStaticPage puts a file's own markup there, after filling a PageFrame from the
 * comment at the file's top, and returns text that still has to be encoded.
 */
#include "host/pages/page_frame.h"

#include <vector>

#include "host/encoding/code_pages.h"
#include "host/pages/http_answers.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr std::u16string_view kFrameStart = u"<!--frame\n";
constexpr std::u16string_view kFrameEnd = u"-->\n";

// Returns a view into the caller's text, so that text must outlive the result; a blank line comes
// back empty.
std::u16string_view TrimSpaces(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

Html PageStart(const PageFrame& frame, int code_page) {
  const std::u16string charset = Utf8ToUtf16(CharsetLabel(code_page));
  Html html;
  // The attribute strings are written straight after the element's name, so each one that isn't
  // empty must bring its own leading space.
  html << Markup(u"<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"") << charset
       << Markup(
              u"\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              u"<title>")
       << frame.title
       << Markup(
              u"</title>\n<link rel=\"stylesheet\" href=\"/css/site.css\">\n"
              u"<link rel=\"icon\" type=\"image/svg+xml\" href=\"/favicon.svg\">\n"
              u"<link rel=\"search\" type=\"application/opensearchdescription+xml\" "
              u"title=\"Vantiquery\" href=\"/opensearch.xml\">\n")
       << frame.head << Markup(u"</head>\n<body")
       << frame.body_attributes
       // The skip link is the first thing a keyboard reaches: past the header's search box.
       << Markup(u">\n<a class=\"skip-link\" href=\"#main\">跳到正文</a>\n");
  // accept-charset repeats the page's charset, so the browser sends the keyword in the code page
  // the page itself is written in.
  if (frame.search_header) {
    html << Markup(
                u"<header class=\"top\">\n<a class=\"brand\" href=\"/\">Vantiquery</a>\n"
                u"<form class=\"search\" role=\"search\" action=\"/search.asp\" method=\"get\" "
                u"accept-charset=\"")
         << charset
         << Markup(u"\">\n<input id=\"keyword-box\" type=\"search\" name=\"keyword\" value=\"")
         << frame.keyword
         << Markup(
                u"\" maxlength=\"200\" placeholder=\"输入关键词\" aria-label=\"关键词\" required>\n"
                u"<button type=\"submit\">搜索</button>\n</form>\n</header>\n");
  }
  // tabindex lets the skip link move the keyboard's focus, not only the view, to <main>.
  html << Markup(u"<main id=\"main\" tabindex=\"-1\"") << frame.main_attributes << Markup(u">\n");
  return html;
}

Html PageEnd(const Html& scripts) {
  Html html;
  html << Markup(u"</main>\n") << scripts
       << Markup(
              u"<footer>\n<p>Vantiquery 元搜索 · <a href=\"/stats\">统计</a> · "
              u"<a href=\"/preferences.html\">设置</a> · <a href=\"/admin/\">管理</a></p>\n"
              u"</footer>\n</body>\n</html>\n");
  return html;
}

HttpResponse MessagePage(int status, std::u16string_view heading, std::u16string_view message,
                         int code_page) {
  PageFrame frame;
  frame.title = heading;
  Html html = PageStart(frame, code_page);
  html << Markup(u"<section class=\"message\">\n<h1>") << heading << Markup(u"</h1>\n<p>")
       << message << Markup(u"</p>\n</section>\n") << PageEnd();
  // The same code_page goes to the meta element, the encoder and the Content-Type header; if they
  // differed, the browser would misread the text.
  return HtmlResponse(status, EncodeForCodePage(html.text(), code_page), code_page);
}

Result<std::u16string> FrameStaticPage(std::u16string_view page, int code_page) {
  if (!page.starts_with(kFrameStart)) return std::u16string(page);
  // The first "-->" followed by a line feed ends the frame, wherever it stands in a line, so no
  // value may end that way.
  const size_t end = page.find(kFrameEnd);
  if (end == std::u16string_view::npos) {
    return Failure("line 1: the frame comment does not end with a line \"-->\"");
  }
  PageFrame frame;
  Html scripts;
  std::u16string_view lines = page.substr(kFrameStart.size(), end - kFrameStart.size());
  for (int line_number = 2; !lines.empty(); ++line_number) {
    const size_t line_end = lines.find(u'\n');
    const std::u16string_view line = TrimSpaces(lines.substr(0, line_end));
    // Without the npos case, line_end + 1 would wrap to 0 and a last line with no line feed would
    // be read forever.
    lines =
        line_end == std::u16string_view::npos ? std::u16string_view() : lines.substr(line_end + 1);
    if (line.empty()) continue;
    // Only the first colon separates, so "title: a: b" gives the key "title" and the value "a: b".
    const size_t colon = line.find(u':');
    const std::string at = "line " + std::to_string(line_number) + ": ";
    if (colon == std::u16string_view::npos) {
      return Failure(at + "\"" + Utf16ToUtf8(line) + "\" is not \"key: value\"");
    }
    const std::u16string_view key = TrimSpaces(line.substr(0, colon));
    const std::u16string_view value = TrimSpaces(line.substr(colon + 1));
    // What the site's own files say is the site's own markup.
    if (key == u"title") {
      frame.title = value;
    } else if (key == u"header" && (value == u"search" || value == u"none")) {
      frame.search_header = value == u"search";
    } else if (key == u"body") {
      // Repeated body or main lines add up, each after a space, while a repeated title or header
      // replaces the earlier one.
      frame.body_attributes << Markup(u" ");
      frame.body_attributes.Raw(value);
    } else if (key == u"main") {
      frame.main_attributes << Markup(u" ");
      frame.main_attributes.Raw(value);
    } else if (key == u"head") {
      frame.head.Raw(value);
      frame.head << Markup(u"\n");
    } else if (key == u"script") {
      scripts << Markup(u"<script src=\"") << value << Markup(u"\"></script>\n");
    } else {
      return Failure(at + "the frame has no key \"" + Utf16ToUtf8(key) + "\" with the value \"" +
                     Utf16ToUtf8(value) + "\"");
    }
  }
  Html html = PageStart(frame, code_page);
  html.Raw(page.substr(end + kFrameEnd.size()));
  html << PageEnd(scripts);
  return std::move(html).Take();
}

}  // namespace vantiquery
