#include "src/related/well_formed_xml.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "src/frame/hex.h"

namespace vantiquery {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character XML allows.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The characters a name may start with: what every XML reader takes, which is less than
// the fifth edition of XML 1.0 allows. Readers that follow the earlier editions (Expat
// among them, and with it browsers) know only the letters of Unicode 2.0 in names, so
// beyond ASCII only the Latin-1 letters, the CJK ideographs, kana and Hangul syllables
// count; a word with any other character in a name is escaped instead. ":" is left out.
bool IsNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF) || c == 0x3007 ||
         (c >= 0x3021 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3094) ||
         (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FA5) ||
         (c >= 0xAC00 && c <= 0xD7A3);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         c == 0x3005 || (c >= 0x3031 && c <= 0x3035) || (c >= 0x309D && c <= 0x309E) ||
         (c >= 0x30FC && c <= 0x30FE);
}

bool IsXmlSpace(char16_t unit) { return unit == 0x20 || unit == 0x9 || unit == 0xA || unit == 0xD; }

constexpr char32_t kNoChar = 0xFFFFFFFF;

class ContentChecker {
 public:
  explicit ContentChecker(std::u16string_view text) : text_(text) {}

  bool Check() {
    std::vector<std::u16string_view> open_elements;
    while (at_ < text_.size()) {
      const char16_t unit = text_[at_];
      if (unit == u'<') {
        if (Take(u"</")) {
          const std::u16string_view name = Name();
          if (name.empty() || open_elements.empty() || open_elements.back() != name) return false;
          SkipSpaces();
          if (!Take(u">")) return false;
          open_elements.pop_back();
        } else if (Take(u"<!--")) {
          if (!Comment()) return false;
        } else if (Take(u"<![CDATA[")) {
          if (!UntilAfter(u"]]>")) return false;
        } else if (Take(u"<?")) {
          if (!ProcessingInstruction()) return false;
        } else {
          ++at_;
          bool empty_element = false;
          const std::u16string_view name = Name();
          if (name.empty() || !Attributes(&empty_element)) return false;
          if (!empty_element) open_elements.push_back(name);
        }
      } else if (unit == u'&') {
        if (!Reference()) return false;
      } else if (unit == u']' && text_.substr(at_).starts_with(u"]]>")) {
        return false;
      } else if (TakeChar() == kNoChar) {
        return false;
      }
    }
    return open_elements.empty();
  }

 private:
  bool Take(std::u16string_view fixed) {
    if (!text_.substr(at_).starts_with(fixed)) return false;
    at_ += fixed.size();
    return true;
  }

  // The character at the position (a surrogate pair is one), without moving on; kNoChar
  // at the end or for a unit XML does not allow.
  char32_t PeekChar(size_t* length) const {
    if (at_ >= text_.size()) return kNoChar;
    const char16_t unit = text_[at_];
    *length = 1;
    if (IsHighSurrogate(unit)) {
      if (at_ + 1 >= text_.size() || !IsLowSurrogate(text_[at_ + 1])) return kNoChar;
      *length = 2;
      return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text_[at_ + 1] - 0xDC00);
    }
    return IsXmlChar(unit) ? unit : kNoChar;
  }

  char32_t TakeChar() {
    size_t length = 0;
    const char32_t c = PeekChar(&length);
    if (c != kNoChar) at_ += length;
    return c;
  }

  bool SkipSpaces() {
    const size_t start = at_;
    while (at_ < text_.size() && IsXmlSpace(text_[at_])) ++at_;
    return at_ > start;
  }

  // A name without ":", or empty text when none stands here.
  std::u16string_view Name() {
    const size_t start = at_;
    size_t length = 0;
    if (!IsNameStartChar(PeekChar(&length))) return {};
    at_ += length;
    while (IsNameChar(PeekChar(&length))) at_ += length;
    return text_.substr(start, at_ - start);
  }

  // Everything up to and including `end`, each a character XML allows.
  bool UntilAfter(std::u16string_view end) {
    while (at_ < text_.size()) {
      if (Take(end)) return true;
      if (TakeChar() == kNoChar) return false;
    }
    return false;
  }

  // After "<!--": no "--" before the closing "-->".
  bool Comment() {
    while (at_ < text_.size()) {
      if (Take(u"--")) return Take(u">");
      if (TakeChar() == kNoChar) return false;
    }
    return false;
  }

  // After "<?": a target other than "xml" in any case, then white space and text, or
  // nothing, before "?>".
  bool ProcessingInstruction() {
    const std::u16string_view target = Name();
    if (target.empty()) return false;
    if (target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' &&
        (target[2] | 0x20) == u'l') {
      return false;
    }
    if (Take(u"?>")) return true;
    if (!SkipSpaces()) return false;
    return UntilAfter(u"?>");
  }

  // At "&": one of the five predefined entities or a reference to an allowed character.
  bool Reference() {
    ++at_;
    if (Take(u"#x")) return CharacterReference(16);
    if (Take(u"#")) return CharacterReference(10);
    const std::u16string_view name = Name();
    if (!Take(u";")) return false;
    return name == u"lt" || name == u"gt" || name == u"amp" || name == u"apos" || name == u"quot";
  }

  bool CharacterReference(char32_t base) {
    char32_t value = 0;
    size_t digits = 0;
    while (at_ < text_.size()) {
      const char16_t unit = text_[at_];
      const int digit = HexValue(unit);
      if (digit < 0 || digit >= static_cast<int>(base)) break;
      // Beyond the last code point the value is wrong anyway; stop it growing.
      if (value <= 0x10FFFF) value = value * base + digit;
      ++digits;
      ++at_;
    }
    return digits > 0 && Take(u";") && IsXmlChar(value);
  }

  // After an element's name: its attributes and the end of its start tag.
  bool Attributes(bool* empty_element) {
    std::vector<std::u16string_view> names;
    while (true) {
      const bool spaced = SkipSpaces();
      if (Take(u">")) break;
      if (Take(u"/>")) {
        *empty_element = true;
        break;
      }
      if (!spaced) return false;
      const std::u16string_view name = Name();
      if (name.empty() || name == u"xmlns") return false;
      SkipSpaces();
      if (!Take(u"=")) return false;
      SkipSpaces();
      if (at_ >= text_.size() || (text_[at_] != u'"' && text_[at_] != u'\'')) return false;
      const char16_t quote = text_[at_++];
      while (true) {
        if (at_ >= text_.size()) return false;
        const char16_t unit = text_[at_];
        if (unit == quote) {
          ++at_;
          break;
        }
        if (unit == u'<') return false;
        if (unit == u'&') {
          if (!Reference()) return false;
        } else if (TakeChar() == kNoChar) {
          return false;
        }
      }
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
  }

  std::u16string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool IsWellFormedXmlContent(std::u16string_view text) { return ContentChecker(text).Check(); }

}  // namespace vantiquery
