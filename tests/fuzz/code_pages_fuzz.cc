// The GBK and UTF-8 decoders and encoders over any bytes and any text: UTF-8 decodes as
// ICU decodes it (as browsers do), whatever decodes encodes and decodes back to itself, a
// text encoded in GBK decodes to one character a unit that encodes the same again, and
// decoding is linear.
//
// Input: the bytes, read both as bytes and as text (fuzz_support.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/encoding/code_pages.h"
#include "src/frame/code_page_936.h"
#include "src/frame/page_context.h"
#include "src/frame/text.h"
#include "src/platform/icu_charset.h"
#include "tests/fuzz/fuzz_support.h"

namespace vantiquery {
namespace {

using fuzz::Require;

std::u16string WithoutLoneSurrogates(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += text.substr(i, 2);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += u'\uFFFD';
    } else {
      out += unit;
    }
  }
  return out;
}

void CheckUtf8(std::string_view bytes) {
  const std::u16string text = Utf8ToUtf16(bytes);
  Require(text == DecodeBytes("UTF-8", bytes, "fuzz"), "UTF-8 decodes as ICU decodes it");
  Require(Utf8ToUtf16(Utf16ToUtf8(text)) == text, "decoded UTF-8 encodes and decodes back");
}

void CheckGbk(std::string_view bytes) {
  const std::u16string text = DecodeInCodePage(bytes, kCodePageGbk);
  // U+FFFD, what GBK does not define, has no GBK code of its own.
  Require(DecodeInCodePage(EncodeForCodePage(text, kCodePageGbk), kCodePageGbk) ==
              ReplaceAll(text, u"\uFFFD", u"?"),
          "decoded GBK encodes and decodes back");
}

void CheckText(std::u16string_view text) {
  Require(Utf8ToUtf16(Utf16ToUtf8(text)) == WithoutLoneSurrogates(text),
          "UTF-16 text goes through UTF-8 unchanged but for lone surrogates");
  // GBK writes each unit as one character: its own, the one the code page's best fit
  // gives it (U+00C0 as U+00E0) or "?"; what it wrote encodes to the same bytes again.
  const std::string encoded = EncodeCodePage936(text);
  const std::u16string gbk = DecodeInCodePage(encoded, kCodePageGbk);
  Require(gbk.size() == text.size(), "GBK encodes every unit as one character");
  Require(EncodeCodePage936(gbk) == encoded, "what GBK wrote encodes to the same bytes");
}

}  // namespace
}  // namespace vantiquery

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantiquery;
  const std::span<const uint8_t> input(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckUtf8(bytes);
  CheckGbk(bytes);
  CheckText(fuzz::TextOf(input));

  if (fuzz::RunStretched(input)) {
    const std::string long_bytes = fuzz::Stretched(std::string(bytes));
    fuzz::RequireLinearTime(long_bytes.size(), "Utf8ToUtf16", [&] { Utf8ToUtf16(long_bytes); });
    fuzz::RequireLinearTime(long_bytes.size(), "GBK decoding",
                            [&] { DecodeInCodePage(long_bytes, kCodePageGbk); });
  }
  return 0;
}
