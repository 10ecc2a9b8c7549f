#include "src/textseg/character_utilities.h"

#include <array>
#include <cstdint>

namespace vantiquery {
namespace {

// The initials by table code: each row is a closed range, and the rows follow each other
// without gaps from B0A1 to F351. The "Z" row runs on through the second level of GB 2312
// (ordered by radical, not by sound) up to F351; the word lists are filed by this same
// table, so the lookup finds what the lists hold.
struct InitialRow {
  char16_t initial;
  int first;
  int last;
};
constexpr InitialRow kInitialRows[] = {
    {u'A', 0xB0A1, 0xB0C4}, {u'B', 0xB0C5, 0xB2C0}, {u'C', 0xB2C1, 0xB4ED}, {u'D', 0xB4EE, 0xB6E9},
    {u'E', 0xB6EA, 0xB7A1}, {u'F', 0xB7A2, 0xB8C0}, {u'G', 0xB8C1, 0xB9FD}, {u'H', 0xB9FE, 0xBBF6},
    {u'J', 0xBBF7, 0xBFA5}, {u'K', 0xBFA6, 0xC0AB}, {u'L', 0xC0AC, 0xC2E7}, {u'M', 0xC2E8, 0xC4C2},
    {u'N', 0xC4C3, 0xC5B5}, {u'O', 0xC5B6, 0xC5BD}, {u'P', 0xC5BE, 0xC6D9}, {u'Q', 0xC6DA, 0xC8BA},
    {u'R', 0xC8BB, 0xC8F5}, {u'S', 0xC8F6, 0xCBF9}, {u'T', 0xCBFA, 0xCDD9}, {u'W', 0xCDDA, 0xCEF3},
    {u'X', 0xCEF4, 0xD1B8}, {u'Y', 0xD1B9, 0xD4D0}, {u'Z', 0xD4D1, 0xF351},
};
constexpr int kFirstInitialCode = kInitialRows[0].first;
constexpr int kLastInitialCode = std::end(kInitialRows)[-1].last;
constexpr size_t kInitialCodes = kLastInitialCode - kFirstInitialCode + 1;

// One byte per table code, so that an initial costs one load instead of a search.
constexpr std::array<char, kInitialCodes> MakeInitialByCode() {
  std::array<char, kInitialCodes> table{};
  for (const InitialRow& row : kInitialRows) {
    for (int code = row.first; code <= row.last; ++code) {
      table[static_cast<size_t>(code - kFirstInitialCode)] = static_cast<char>(row.initial);
    }
  }
  return table;
}
constexpr std::array<char, kInitialCodes> kInitialByCode = MakeInitialByCode();

}  // namespace

char16_t PinyinInitial(char16_t unit) {
  // By unit, so that the lookups of the segmentation cost one load each.
  static const std::array<char, 65536> initial_by_unit = [] {
    std::array<char, 65536> table{};
    for (size_t u = 0; u < table.size(); ++u) {
      const int code = AnsiCode(static_cast<char16_t>(u)) + 65536;
      if (code < kFirstInitialCode || code > kLastInitialCode) continue;
      table[u] = kInitialByCode[static_cast<size_t>(code - kFirstInitialCode)];
    }
    return table;
  }();
  return static_cast<char16_t>(initial_by_unit[unit]);
}

std::u16string FiltrationText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t unit : text) {
    if (IsKeptByFiltration(unit)) out.push_back(unit);
  }
  return out;
}

std::u16string FormatBlank(std::u16string_view text) {
  std::u16string out(text.size(), u'\0');
  BlankCollapser collapser(out.data());
  for (const char16_t unit : text) collapser.Unit(unit);
  out.resize(static_cast<size_t>(collapser.Finish() - out.data()));
  ReleaseSlack(out);
  return out;
}

std::u16string DistillCN(std::u16string_view text) {
  std::u16string out;
  for (const char16_t unit : text) {
    if (IsDoubleByte(unit)) out.push_back(unit);
  }
  return out;
}

std::optional<std::u16string> BigramSegmentation(std::u16string_view text) {
  // The list grows at the end of a text whose first unit is dropped at each step, so the
  // unit after the last one of `text` is the first unit of the list made so far.
  std::u16string list;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsDoubleByte(text[i])) continue;
    const bool had_list = !list.empty();
    list.push_back(text[i]);
    if (i + 1 < text.size()) {
      list.push_back(text[i + 1]);
    } else if (had_list) {
      list.push_back(list.front());
    }
    list.push_back(u',');
  }
  if (list.empty()) return std::nullopt;
  list.resize(list.size() - 2);
  return list;
}

}  // namespace vantiquery
