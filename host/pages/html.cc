#include "host/pages/html.h"

#include "src/frame/text.h"

namespace vantiquery {

Html& Html::operator<<(Markup markup) {
  text_ += markup.text();
  return *this;
}

Html& Html::operator<<(std::u16string_view text) {
  text_ += EscapeHtml(text);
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
