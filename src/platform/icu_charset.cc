#include "src/platform/icu_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include <memory>

#include "src/frame/script_error.h"

namespace vantiquery {
namespace {

struct ConverterClose {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// ICU's own substitute callback writes U+001A instead of U+FFFD for a single bad byte in
// converters that define a one-byte substitution character; browsers always write
// U+FFFD, and so do we: one per invalid or unmapped sequence ICU reports.
void SubstituteReplacementCharacter(const void* /*context*/, UConverterToUnicodeArgs* args,
                                    const char* /*code_units*/, int32_t /*length*/,
                                    UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
  static const UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

}  // namespace

std::u16string DecodeBytes(const char* icu_converter_name, std::string_view bytes,
                           std::string_view where) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(icu_converter_name, &status));
  if (U_FAILURE(status)) {
    throw MakeError(kInvalidProcedureCall, where,
                    std::string("no decoder for the character set \"") + icu_converter_name +
                        "\" (" + u_errorName(status) + ")");
  }
  ucnv_setToUCallBack(converter.get(), SubstituteReplacementCharacter, nullptr, nullptr, nullptr,
                      &status);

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
