// Html: an HTML text built so that whatever comes from outside is escaped by default.
//
// Text appended with << is escaped for HTML (element content and quoted attribute values
// alike, EscapeHtml). The page's own markup goes in as Markup, whose constructor takes
// only a literal written in the program: a text made at run time cannot become markup by
// mistake. HTML the library wrote (a method's output, the related keywords' links) goes in
// only through Raw, an explicit call at the place that vouches for it.
//
//   Html html;
//   html << Markup(u"<h1>") << keyword << Markup(u"</h1>\n");   // keyword escaped
//   html.Raw(library_output);                                   // as it is
//
// Thread-safety: a value.

#ifndef VANTIQUERY_HOST_PAGES_HTML_H_
#define VANTIQUERY_HOST_PAGES_HTML_H_

#include <string>
#include <string_view>
#include <utility>

namespace vantiquery {

// Markup written in the program itself.
class Markup {
 public:
  explicit consteval Markup(const char16_t* literal) : text_(literal) {}
  std::u16string_view text() const { return text_; }

 private:
  std::u16string_view text_;
};

class Html {
 public:
  Html() = default;

  // Markup of the program's own, as it is.
  Html& operator<<(Markup markup);
  // Text, escaped.
  Html& operator<<(std::u16string_view text);
  // A whole number, in decimal.
  Html& operator<<(long long number);
  // HTML built the same way.
  Html& operator<<(const Html& html);
  // HTML that the library wrote, or that the site's own files hold, as it is.
  Html& Raw(std::u16string_view html);

  const std::u16string& text() const { return text_; }
  std::u16string Take() && { return std::move(text_); }
  bool empty() const { return text_.empty(); }

 private:
  std::u16string text_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_HTML_H_
