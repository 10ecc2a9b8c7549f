#include "src/platform/icu_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include <memory>
#include <optional>
#include <vector>

#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// What a decoder writes for a sequence ICU cannot decode.
struct Substitution {
  // GB 18030 as browsers read it (the label gb18030, and gbk which shares its decoder):
  // a lone byte 0x80 is the euro sign, which ICU's gb18030 converter does not map.
  bool euro_for_0x80 = false;
};

// ICU's own substitute callback writes U+001A instead of U+FFFD for a single bad byte in
// converters that define a one-byte substitution character; browsers always write
// U+FFFD, and so do we: one per invalid or unmapped sequence ICU reports.
void SubstituteReplacementCharacter(const void* context, UConverterToUnicodeArgs* args,
                                    const char* code_units, int32_t length,
                                    UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  const auto* substitution = static_cast<const Substitution*>(context);
  UChar replacement = 0xFFFD;
  if (substitution->euro_for_0x80 && length == 1 &&
      static_cast<unsigned char>(code_units[0]) == 0x80) {
    replacement = 0x20AC;
  }
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// GBK pages are decoded on every harvest; ICU's general converter spends about 20
// instructions a byte on them. GbkTable holds what ICU's own windows-936-2000 converter
// gives for every byte and byte pair, read from ICU once, so that well-formed text
// decodes by table lookup with the same result. Text with a sequence the table does not
// map is left to ICU, which decides how bad bytes turn into U+FFFD.
class GbkTable {
 public:
  static constexpr const char* kConverter = "windows-936-2000";

  static const GbkTable& Get() {
    static const GbkTable table;
    return table;
  }

  // The text, or nothing when a sequence needs ICU's handling.
  std::optional<std::u16string> Decode(std::string_view bytes) const {
    // Never more units than bytes: the text is written in place and cut to size.
    std::u16string out(bytes.size(), u'\0');
    char16_t* target = out.data();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    for (size_t i = 0; i < size;) {
      const unsigned char lead = data[i];
      if (lead < 0x80) {
        const size_t ascii = WidenAsciiPrefix(bytes.substr(i), target);
        target += ascii;
        i += ascii;
        continue;
      }
      char16_t unit = single_[lead];
      if (unit != 0) {
        *target++ = unit;
        ++i;
        continue;
      }
      if (i + 1 >= size) return std::nullopt;
      unit = pairs_[PairIndex(lead, data[i + 1])];
      if (unit == 0) return std::nullopt;
      *target++ = unit;
      i += 2;
    }
    out.resize(static_cast<size_t>(target - out.data()));
    return out;
  }

 private:
  static size_t PairIndex(unsigned char lead, unsigned char trail) {
    return static_cast<size_t>(lead) * 256 + trail;
  }

  GbkTable() : single_(256, 0), pairs_(65536, 0) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(kConverter, &status));
    if (U_FAILURE(status)) return;  // an empty table leaves every page to ICU
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    const auto decode_one = [&](const char* source, int32_t length) -> char16_t {
      UChar target[4];
      status = U_ZERO_ERROR;
      ucnv_reset(converter.get());
      const int32_t written = ucnv_toUChars(converter.get(), target, 4, source, length, &status);
      return (U_SUCCESS(status) && written == 1 && target[0] != 0xFFFD) ? target[0] : 0;
    };
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const char source = static_cast<char>(byte);
      single_[byte] = decode_one(&source, 1);
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      if (single_[lead] != 0) continue;
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const char source[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pairs_[PairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] =
            decode_one(source, 2);
      }
    }
  }

  std::vector<char16_t> single_;  // bytes 0x80-0xFF that are one character by themselves
  std::vector<char16_t> pairs_;   // lead * 256 + trail
};

}  // namespace

std::u16string DecodeBytes(const char* icu_converter_name, std::string_view bytes,
                           std::string_view where) {
  if (std::string_view(icu_converter_name) == GbkTable::kConverter) {
    if (std::optional<std::u16string> text = GbkTable::Get().Decode(bytes)) return *std::move(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(icu_converter_name, &status));
  if (U_FAILURE(status)) {
    throw MakeError(kInvalidProcedureCall, where,
                    std::string("no decoder for the character set \"") + icu_converter_name +
                        "\" (" + u_errorName(status) + ")");
  }
  static const Substitution kBrowserGb18030{true};
  static const Substitution kPlain{false};
  const Substitution* substitution =
      std::string_view(icu_converter_name) == "gb18030" ? &kBrowserGb18030 : &kPlain;
  ucnv_setToUCallBack(converter.get(), SubstituteReplacementCharacter, substitution, nullptr,
                      nullptr, &status);

  // No converter the library uses makes more than one unit of a byte, so one pass
  // usually suffices; a converter that does fills the buffer and is given more room.
  std::u16string out(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  size_t written = 0;
  while (true) {
    UChar* target = out.data() + written;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source, source_end, nullptr,
                   /*flush=*/true, &status);
    written = static_cast<size_t>(target - out.data());
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    out.resize(out.size() * 2);
  }
  if (U_FAILURE(status)) {
    throw MakeError(kInvalidProcedureCall, where,
                    std::string("cannot decode as \"") + icu_converter_name + "\" (" +
                        u_errorName(status) + ")");
  }
  out.resize(written);
  return out;
}

}  // namespace vantiquery
