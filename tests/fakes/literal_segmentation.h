// LiteralSegmentation: the dictionary segmentation done step by step on texts, the slow
// way its steps read, to check the library's one-pass segmentation against.
//
// FiltrationText and FormatBlank are the pattern replacements through the regular-expression
// service; DistillCN and BigramSegmentation are the text-rotating loops; a lookup is a
// substring search for piece + "," in the whole text of the piece's letter; the found
// pairs are put between spaces by one replace-all each, on the text the earlier ones
// left. Only the pinyin initial and the code page come from the library.

#ifndef VANTIQUERY_TESTS_FAKES_LITERAL_SEGMENTATION_H_
#define VANTIQUERY_TESTS_FAKES_LITERAL_SEGMENTATION_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/frame/code_page_936.h"
#include "src/frame/host_services.h"
#include "src/frame/text.h"
#include "src/textseg/character_utilities.h"

namespace vantiquery {

class LiteralSegmentation {
 public:
  // `texts`: the cached text of each letter, as the application store holds them under
  // "Dictionary" + letter (a letter without one is absent).
  LiteralSegmentation(const RegexEngine& regex, std::map<char16_t, std::u16string> texts)
      : filtration_(regex.Compile(u"[^0-9a-zA-Z\\u4e00-\\u9fa5\\s]")),
        blanks_(regex.Compile(u"[\\s]{2,128}")),
        texts_(std::move(texts)) {}

  std::u16string FiltrationText(std::u16string_view text) const {
    return filtration_->Replace(text, u"");
  }
  std::u16string FormatBlank(std::u16string_view text) const {
    return blanks_->Replace(text, u" ");
  }

  static bool DoubleByte(char16_t unit) { return AnsiCode(unit) < 0; }

  static std::u16string DistillCN(std::u16string_view text) {
    std::u16string s(text);
    for (size_t n = 0; n < text.size(); ++n) {
      if (DoubleByte(s.front())) s.push_back(s.front());
      s.erase(0, 1);
    }
    return s;
  }

  // Nothing where the method fails.
  static std::optional<std::u16string> BigramSegmentation(std::u16string_view text) {
    std::u16string s(text);
    for (size_t n = 0; n < text.size(); ++n) {
      if (DoubleByte(s.front())) {
        s += s.substr(0, 2);
        s += u',';
      }
      s.erase(0, 1);
    }
    if (s.size() < 2) return std::nullopt;
    return s.substr(0, s.size() - 2);
  }

  std::u16string WordAnalysis(std::u16string_view list) const {
    std::u16string result;
    for (const std::u16string& piece : Split(list)) {
      if (piece.size() != 2) continue;
      const char16_t initial = PinyinInitial(piece[0]);
      const auto text = texts_.find(initial);
      if (text == texts_.end()) continue;
      if (text->second.find(piece + u",") != std::u16string::npos) result += piece + u",";
    }
    return result;
  }

  std::u16string WordSegmentation(std::u16string_view text) const {
    std::u16string t = FiltrationText(text.substr(0, 200));
    std::u16string out = t;
    std::u16string c = DistillCN(t);
    if (!c.empty()) c = *BigramSegmentation(c);
    for (const std::u16string& piece : Split(WordAnalysis(c))) {
      out = ReplaceAll(out, piece, u" " + piece + u" ");
    }
    return FormatBlank(out);
  }

  static std::vector<std::u16string> Split(std::u16string_view list) {
    std::vector<std::u16string> pieces;
    while (true) {
      const size_t comma = list.find(u',');
      pieces.emplace_back(list.substr(0, comma));
      if (comma == std::u16string_view::npos) return pieces;
      list.remove_prefix(comma + 1);
    }
  }

 private:
  std::shared_ptr<const Regex> filtration_;
  std::shared_ptr<const Regex> blanks_;
  std::map<char16_t, std::u16string> texts_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_LITERAL_SEGMENTATION_H_
