#include "host/pages/html.h"

#include <algorithm>
#include <cstddef>

#include "src/frame/text.h"

namespace vantiquery {

Html& Html::operator<<(Markup markup) {
  text_ += markup.text();
  return *this;
}

Html& Html::operator<<(std::u16string_view text) {
  const size_t start = text_.size();
  text_ += EscapeHtml(text);
  // A NUL is no character of an HTML document: it is written as the replacement
  // character, as a browser would read it.
  std::replace(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end(), u'\0', u'\uFFFD');
  return *this;
}

Html& Html::operator<<(long long number) {
  text_ += DecimalText(number);
  return *this;
}

Html& Html::operator<<(const Html& html) {
  text_ += html.text_;
  return *this;
}

Html& Html::Raw(std::u16string_view html) {
  text_ += html;
  return *this;
}

}  // namespace vantiquery
