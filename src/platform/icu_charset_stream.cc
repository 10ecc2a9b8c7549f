/*
 * Collects raw bytes in memory and decodes them to UTF-16 text through DecodeBytes. A caller opens
 * the stream, writes while the type is binary, then switches the type to text, sets the position
 * and character set, and reads. The type, open flag, buffer and position are shared by these
 * calls, and a call that does not fit the current state throws kInvalidProcedureCall.
 */
#include "src/platform/icu_charset_stream.h"

#include <cstring>
#include <string>

#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/charset_labels.h"
#include "src/platform/icu_charset.h"

namespace vantiquery {
namespace {

constexpr std::string_view kWhere = "Adodb.Stream";

class IcuCharsetStream : public CharsetStream {
 public:
  std::u16string_view ClassName() const override { return u"Adodb.Stream"; }

  void SetType(int32_t type) override {
    if (type != kStreamTypeBinary && type != kStreamTypeText) {
      throw MakeError(kInvalidProcedureCall, kWhere, "type " + std::to_string(type));
    }
    type_ = type;
  }
  void SetMode(int32_t) override {}
  void Open() override { open_ = true; }

  void Write(std::string_view bytes) override {
    if (!open_ || type_ != kStreamTypeBinary) {
      throw MakeError(kInvalidProcedureCall, kWhere,
                      "bytes can be written only to an open byte stream");
    }
    bytes_.append(bytes);
  }

  // Counts bytes, not characters. The size itself is accepted: with 10 bytes held, 10 is valid and
  // leaves nothing to decode, while 11 throws.
  void SetPosition(int64_t position) override {
    if (position < 0 || static_cast<uint64_t>(position) > bytes_.size()) {
      throw MakeError(kInvalidProcedureCall, kWhere, "position " + std::to_string(position));
    }
    position_ = static_cast<size_t>(position);
  }

  void SetCharset(std::u16string_view charset) override {
    const char* converter = IcuConverterForLabel(charset);
    if (converter == nullptr) {
      throw MakeError(kInvalidProcedureCall, kWhere,
                      "unknown character set '" + Utf16ToUtf8(charset) + "'");
    }
    // Only the pointer is kept, so the name must outlive its use here.
    converter_ = converter;
  }

  std::u16string ReadText() override {
    if (!open_ || type_ != kStreamTypeText) {
      throw MakeError(kInvalidProcedureCall, kWhere,
                      "text can be read only from an open text stream");
    }
    std::u16string text =
        DecodeBytes(converter_, std::string_view(bytes_).substr(position_), kWhere);
    // A byte-order mark of the named form is not part of the text.
    if (!text.empty() && text.front() == 0xFEFF &&
        (std::strcmp(converter_, "UTF-8") == 0 || std::strncmp(converter_, "UTF-16", 6) == 0)) {
      // EF BB BF in UTF-8 and FF FE in UTF-16LE each decode to the single unit U+FEFF, so erasing
      // one unit removes the whole mark.
      text.erase(0, 1);
    }
    // A second read starts at the end unless SetPosition moves back first.
    position_ = bytes_.size();
    return text;
  }

  void Close() override {
    open_ = false;
    bytes_.clear();
    // Reset together with the buffer: a position beyond its size would make substr in ReadText
    // throw. The type and character set survive closing.
    position_ = 0;
  }

 private:
  int32_t type_ = kStreamTypeBinary;
  bool open_ = false;
  std::string bytes_;
  size_t position_ = 0;
  // What a stream reads in until told otherwise.
  const char* converter_ = "UTF-16LE";
};

}  // namespace

std::shared_ptr<CharsetStream> MakeIcuCharsetStream() {
  return std::make_shared<IcuCharsetStream>();
}

}  // namespace vantiquery
