#include "src/snapshot/web_page_charset.h"

#include "src/snapshot/html_scan.h"

namespace vantiquery {
namespace {

// Matches the declaration's pieces one after another from a "<". Every piece is fixed
// text, white space, or an optional quote followed by fixed text that begins with a
// letter, so there is one way to match at most and no backtracking to do.
class DeclarationMatcher {
 public:
  DeclarationMatcher(std::u16string_view text, size_t at) : text_(text), at_(at) {}

  std::optional<CharsetDeclaration> Match() {
    const size_t start = at_;
    if (!Take(u"<") || !Spaces() || !Take(u"meta") || !Spaces() || !Take(u"http-equiv") ||
        !Spaces() || !Take(u"=") || !QuoteBetweenSpaces() || !Take(u"content-type") ||
        !QuoteBetweenSpaces() || !Take(u"content") || !Spaces() || !Take(u"=") ||
        !QuoteBetweenSpaces() || !Take(u"text/html;") || !Spaces() || !Take(u"charset") ||
        !Spaces() || !Take(u"=") || !Spaces()) {
      return std::nullopt;
    }
    const size_t name = at_;
    while (at_ < text_.size() && (IsPatternWordUnit(text_[at_]) || text_[at_] == u'-')) ++at_;
    return CharsetDeclaration{start, at_ - start, name};
  }

 private:
  bool Take(std::u16string_view lower) {
    if (!StartsWithLowerAscii(text_, at_, lower)) return false;
    at_ += lower.size();
    return true;
  }
  bool Spaces() {
    at_ = SkipHtmlSpaces(text_, at_);
    return true;
  }
  // \s*["|']?\s* before fixed text that begins with a letter.
  bool QuoteBetweenSpaces() {
    Spaces();
    if (at_ < text_.size() && (text_[at_] == u'"' || text_[at_] == u'|' || text_[at_] == u'\'')) {
      ++at_;
      Spaces();
    }
    return true;
  }

  std::u16string_view text_;
  size_t at_;
};

}  // namespace

std::optional<CharsetDeclaration> FindCharsetDeclaration(std::u16string_view text, size_t from) {
  while (true) {
    const size_t open = FindUnit(text, from, u'<');
    if (open == std::u16string_view::npos) return std::nullopt;
    // A failed try stops at the next "<" at the latest: none of the pieces holds one.
    if (auto found = DeclarationMatcher(text, open).Match()) return found;
    from = open + 1;
  }
}

std::optional<std::u16string> WebPageCharset(std::u16string_view text,
                                             std::u16string_view default_charset) {
  std::optional<std::u16string> name;
  size_t from = 0;
  while (auto found = FindCharsetDeclaration(text, from)) {
    const std::u16string_view declaration = text.substr(found->offset, found->length);
    const std::u16string_view declared =
        text.substr(found->name_offset, found->offset + found->length - found->name_offset);
    // The word must be written in lower case somewhere in the declaration.
    if (declaration.find(u"charset") == std::u16string_view::npos || declared.empty()) {
      name = std::u16string(default_charset);
    } else {
      name = std::u16string(declared);
    }
    if (!name->empty()) break;
    from = found->offset + found->length;
  }
  return name;
}

}  // namespace vantiquery
