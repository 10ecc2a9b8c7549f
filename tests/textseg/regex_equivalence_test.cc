// FiltrationText and FormatBlank are linear scans that must give exactly what their
// patterns give through the regular-expression service. These tests compare them with
// the PCRE2 engine on every code unit and on many random texts.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/frame/text.h"
#include "src/platform/pcre2_regex.h"
#include "src/textseg/character_utilities.h"

namespace vantiquery {
namespace {

// Two hand-written scans are checked against compiled patterns, with the engine's output as the
// expected value. One test sends all 65536 code units through the filter and the blank check,
// another tries blank runs of 0 to 520 units, and the last feeds generated texts to both scans,
// then filtered text to the blank scan. The generator is seeded with a constant, and random
// failures print the input as hex.
constexpr std::u16string_view kFiltrationPattern = u"[^0-9a-zA-Z\\u4e00-\\u9fa5\\s]";
// The match is greedy and capped at 128, so longer runs are replaced in pieces: 200 blanks give
// two spaces (128 + 72), while 129 give one space followed by the last blank unchanged, since a
// single blank is no match.
constexpr std::u16string_view kBlankPattern = u"[\\s]{2,128}";

// Four digits per unit, high digit first, so 中 prints as "4E2D " and lone surrogates or controls
// stay readable in a failure message.
std::string Hex(std::u16string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char16_t unit : text) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
    out += ' ';
  }
  return out;
}

// Random texts that mix what the two routines tell apart.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : random_(seed) {}

  // The length is a minimum: the last piece may overshoot it, by up to 399 units for a run of 400.
  std::u16string Make(size_t units) {
    std::u16string text;
    while (text.size() < units) AddPiece(text);
    return text;
  }

 private:
  // n must be at least 1, because n - 1 wraps around at 0.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  char16_t Between(char16_t low, char16_t high) {
    return static_cast<char16_t>(std::uniform_int_distribution<int>(low, high)(random_));
  }

  char16_t Blank() {
    static constexpr char16_t kBlanks[] = u"\t\n\v\f\r ";
    // 6 leaves out the literal's terminating null.
    return kBlanks[Pick(6)];
  }

  void AddPiece(std::u16string& text) {
    // Includes both sides of each end of the ideograph range, Unicode spaces, and letters such as
    // U+017F and U+212A that case folding would turn into ASCII.
    static constexpr char16_t kTricky[] = {
        0x0000, 0x001F, 0x007F, 0x0085, 0x00A0, 0x0130, 0x0131, 0x017F, 0x1680, 0x2000,
        0x2028, 0x2029, 0x202F, 0x205F, 0x212A, 0x3000, 0xFEFF, 0xFF10, 0xFF21, 0xFF41,
        0x4DFF, 0x4E00, 0x9FA5, 0x9FA6, 0x3400, 0xF900, 0xFFFD, 0xFFFF, u'Z',   u'z'};
    switch (Pick(10)) {
      case 0:
      case 1:
        text += Between(0x20, 0x7E);  // printable ASCII
        break;
      case 2:
        text += Blank();
        break;
      case 3: {  // a run of blanks, sometimes long
        static constexpr size_t kLengths[] = {2, 3, 127, 128, 129, 130, 255, 256, 257, 258, 400};
        // One run in three takes a length from the table, mostly around multiples of 128 where the
        // split changes; the others have 1 to 6 blanks.
        const size_t length = Pick(3) == 0 ? kLengths[Pick(std::size(kLengths))] : 1 + Pick(6);
        for (size_t i = 0; i < length; ++i) text += Blank();
        break;
      }
      case 4:
        text += Between(0x4E00, 0x9FA5);  // kept ideographs
        break;
      case 5:
        text += Between(0x3000, 0xFFFF);  // other wide characters, ideographs beyond the range
        break;
      case 6: {  // surrogates: a pair, or a lone half
        const char16_t high = Between(0xD800, 0xDBFF);
        const char16_t low = Between(0xDC00, 0xDFFF);
        if (Pick(2) == 0) {
          text += high;
          text += low;
        } else {
          text += Pick(2) == 0 ? high : low;
        }
        break;
      }
      case 7:
        text += Between(0x00, 0xFF);  // controls and Latin-1
        break;
      case 8:
        text += kTricky[Pick(std::size(kTricky))];
        break;
      default:
        text += Between(0x0100, 0x2FFF);
        break;
    }
  }

  std::mt19937 random_;
};

class RegexEquivalenceTest : public ::testing::Test {
 protected:
  // Must stay declared before the two patterns, whose initializers use it.
  std::shared_ptr<const RegexEngine> engine_ = MakePcre2RegexEngine();
  std::shared_ptr<const Regex> filtration_ = engine_->Compile(kFiltrationPattern);
  std::shared_ptr<const Regex> blanks_ = engine_->Compile(kBlankPattern);
};

TEST_F(RegexEquivalenceTest, FiltrationTextOnEveryCodeUnit) {
  std::u16string every_unit;
  for (int unit = 0; unit < 65536; ++unit) every_unit.push_back(static_cast<char16_t>(unit));
  const std::u16string expected = filtration_->Replace(every_unit, u"");
  const std::u16string actual = FiltrationText(every_unit);
  EXPECT_EQ(actual, expected) << "kept by the scan: " << actual.size()
                              << ", by the pattern: " << expected.size();
  // The blanks of the pattern are exactly those of the scan.
  for (int unit = 0; unit < 65536; ++unit) {
    const std::u16string one(1, static_cast<char16_t>(unit));
    // The unit is doubled because the pattern needs at least two blanks.
    const bool pattern_blank = blanks_->Replace(one + one, u"X") == u"X";
    ASSERT_EQ(IsWhiteSpace(static_cast<char16_t>(unit)), pattern_blank) << std::hex << unit;
  }
}

TEST_F(RegexEquivalenceTest, FormatBlankOnEveryRunLength) {
  for (size_t length = 0; length <= 520; ++length) {
    std::u16string text = u"x";
    for (size_t i = 0; i < length; ++i) text += (i % 7 == 3) ? u'\t' : (i % 11 == 5 ? u'\v' : u' ');
    text += u"y";
    SCOPED_TRACE(length);
    EXPECT_EQ(FormatBlank(text), blanks_->Replace(text, u" "));
  }
}

TEST_F(RegexEquivalenceTest, RandomTexts) {
  TextMaker maker(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string text = maker.Make(1 + round % 700);
    const std::u16string filtered = filtration_->Replace(text, u"");
    ASSERT_EQ(FiltrationText(text), filtered) << Hex(text);
    ASSERT_EQ(FormatBlank(text), blanks_->Replace(text, u" ")) << Hex(text);
    // Filtering can join blanks that a removed character kept apart, creating new runs.
    ASSERT_EQ(FormatBlank(filtered), blanks_->Replace(filtered, u" ")) << Hex(filtered);
  }
}

}  // namespace
}  // namespace vantiquery
