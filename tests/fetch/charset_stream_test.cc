/*
 * Checks charset labels as web pages write them, first by the converter name each one is mapped
 * to, then by the text that bytes decode to. The second half goes through a charset stream, with a
 * new one made for each row so that nothing carries over.
 */
#include "src/platform/charset_labels.h"

#include <gtest/gtest.h>

#include <cstring>

#include "src/frame/text.h"
#include "src/platform/icu_charset_stream.h"

namespace vantiquery {
namespace {

// Bytes go in under one stream type and come out as text under another. The position returns to 0
// in between, so that reading starts at the first byte written.
std::u16string Decode(std::string_view bytes, std::u16string_view label) {
  auto stream = MakeIcuCharsetStream();
  stream->SetType(1);
  stream->SetMode(3);
  stream->Open();
  stream->Write(bytes);
  stream->SetPosition(0);
  stream->SetType(2);
  stream->SetCharset(label);
  std::u16string text = stream->ReadText();
  stream->Close();
  return text;
}

// Case and surrounding blanks do not matter, but stray punctuation does: "  gbk\t" finds its
// converter, "utf-8;" gives null.
TEST(CharsetLabelsTest, MapsWebLabels) {
  const struct {
    std::u16string_view label;
    const char* converter;
  } cases[] = {
      {u"gb2312", "windows-936-2000"},
      {u"GB2312", "windows-936-2000"},
      {u"  gbk\t", "windows-936-2000"},
      {u"gb18030", "gb18030"},
      {u"UTF-8", "UTF-8"},
      {u"iso-8859-1", "windows-1252"},
      {u"us-ascii", "windows-1252"},
      {u"big5", "windows-950-2000"},
      {u"shift_jis", "ibm-943_P15A-2003"},
      {u"euc-kr", "windows-949"},
      {u"koi8-r", "ibm-878"},
      {u"utf-16", "UTF-16LE"},
      {u"no-such", nullptr},
      {u"", nullptr},
      {u"utf-8;", nullptr},
      {u"\"utf-8\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.label));
    const char* converter = IcuConverterForLabel(c.label);
    if (c.converter == nullptr) {
      EXPECT_EQ(converter, nullptr);
    } else {
      // A null here ends the whole test, so the labels after it go unchecked.
      ASSERT_NE(converter, nullptr);
      EXPECT_STREQ(converter, c.converter);
    }
  }
}

TEST(CharsetStreamTest, DecodesTheWebsCharacterSets) {
  const struct {
    // The utf-16 row passes its length, 4, because its last byte is zero: a plain literal would
    // stop after 3 bytes and cut "a" in half.
    std::string bytes;
    std::u16string_view label;
    std::u16string_view text;
  } cases[] = {
      {"\xD6\xD0\xCE\xC4", u"gb2312", u"中文"},
      {"\x86\xB4", u"gb2312", u"喆"},  // GBK, outside GB2312
      {"\x80", u"gbk", u"€"},
      {"\x81\x30\x81\x30", u"gb18030", u"\x80"},  // a four-byte sequence
      {"\xE4\xB8\xAD", u"utf-8", u"中"},
      {"\xA4\xA4\xA4\xE5", u"big5", u"中文"},
      {"\x93\xfa", u"shift_jis", u"日"},
      {"\xC7\xD1", u"euc-kr", u"한"},
      {"caf\xE9 \x80", u"iso-8859-1", u"café €"},  // read as windows-1252
      {std::string("\xFF\xFE\x61\x00", 4), u"utf-16", u"a"},
      {"\xD6", u"gbk", u"\xFFFD"},  // a lone lead byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.label));
    EXPECT_EQ(Decode(c.bytes, c.label), c.text);
  }
}

}  // namespace
}  // namespace vantiquery
