#include "src/snapshot/content_text.h"

#include <cstddef>

#include "src/snapshot/html_scan.h"

namespace vantiquery {
namespace {

constexpr size_t kNone = std::u16string_view::npos;

// The output of one step: the input copied piece by piece, with the removed or replaced
// stretches left out. Nothing is copied until the first change, and a step that changes
// nothing hands its input back as it is.
class StepOutput {
 public:
  explicit StepOutput(std::u16string&& input) : owned_(std::move(input)), input_(owned_) {}

  // Leaves out input_[from, to) and puts `replacement` in its place.
  void Replace(size_t from, size_t to, std::u16string_view replacement = {}) {
    if (!changed_) {
      out_.reserve(input_.size());
      changed_ = true;
    }
    out_.append(input_.substr(copied_, from - copied_));
    out_.append(replacement);
    copied_ = to;
  }

  // The input with every change made.
  std::u16string Finish() {
    if (!changed_) return std::move(owned_);
    out_.append(input_.substr(copied_));
    return std::move(out_);
  }

  const std::u16string_view input() const { return input_; }

  // Where the unchanged rest of the input begins.
  size_t copied() const { return copied_; }

 private:
  std::u16string owned_;
  const std::u16string_view input_;
  std::u16string out_;
  size_t copied_ = 0;
  bool changed_ = false;
};

// "open", the shortest span, "close": the close is sought from the end of the open on.
std::u16string RemoveSpans(std::u16string input, std::u16string_view open,
                           std::u16string_view close) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  size_t start = FindText(text, 0, open);
  while (start != kNone) {
    const size_t end = FindText(text, start + open.size(), close);
    // A later open would look for its close in a part of this search: none can close.
    if (end == kNone) break;
    out.Replace(start, end + close.size());
    start = FindText(text, end + close.size(), open);
  }
  return out.Finish();
}

// The end of "<" white space "/" white space `name` white space ">" at `at`, or kNone.
size_t ClosingTagEnd(std::u16string_view text, size_t at, std::u16string_view name, size_t* stop) {
  size_t i = SkipHtmlSpaces(text, at + 1);
  if (i < text.size() && text[i] == u'/') {
    i = SkipHtmlSpaces(text, i + 1);
    if (StartsWithLowerAscii(text, i, name)) {
      i = SkipHtmlSpaces(text, i + name.size());
      if (i < text.size() && text[i] == u'>') return i + 1;
    }
  }
  // Everything from `at` + 1 to `i` was white space, "/" or letters of the name: the next
  // "<" can only be at `i` or later.
  *stop = i;
  return kNone;
}

}  // namespace

std::u16string RemoveMarkupComments(std::u16string text) {
  return RemoveSpans(std::move(text), u"<!--", u"-->");
}

std::u16string RemoveBlockComments(std::u16string text) {
  return RemoveSpans(std::move(text), u"/*", u"*/");
}

std::u16string RemoveElements(std::u16string input, std::u16string_view name) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  size_t pos = 0;
  while (true) {
    const size_t open = FindUnit(text, pos, u'<');
    if (open == kNone) break;
    const size_t name_at = SkipHtmlSpaces(text, open + 1);
    if (!StartsWithLowerAscii(text, name_at, name)) {
      // Only white space lay between: no "<" there to try.
      pos = name_at;
      continue;
    }
    const size_t open_end = FindUnit(text, name_at + name.size(), u'>');
    // No later opening tag can reach a ">" either.
    if (open_end == kNone) break;
    size_t close_end = kNone;
    size_t search = open_end + 1;
    while (true) {
      const size_t close = FindUnit(text, search, u'<');
      if (close == kNone) break;
      close_end = ClosingTagEnd(text, close, name, &search);
      if (close_end != kNone) break;
    }
    // A later opening tag would look for its closing tag in a part of this search.
    if (close_end == kNone) break;
    out.Replace(open, close_end);
    pos = close_end;
  }
  return out.Finish();
}

std::u16string RemoveDoubleQuotedEventAttributes(std::u16string input) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  const size_t size = text.size();
  size_t pos = 0;
  while (true) {
    const size_t on = FindOn(text, pos);
    if (on == kNone) break;
    size_t name_end = on + 2;
    while (name_end < size && IsPatternWordUnit(text[name_end])) ++name_end;
    // Every "on" inside the same run of word characters ends at `name_end` too and fails
    // or matches just as this one does, so a failure moves on past the run.
    const size_t equals = SkipHtmlSpaces(text, name_end);
    if (equals >= size || text[equals] != u'=') {
      pos = equals;
      continue;
    }
    const size_t quote = SkipHtmlSpaces(text, equals + 1);
    if (quote >= size || text[quote] != u'"') {
      pos = quote;
      continue;
    }
    const size_t closing = FindUnit(text, quote + 1, u'"');
    // Every later "on" would need a quote after this one.
    if (closing == kNone) break;
    out.Replace(on, closing + 1);
    pos = closing + 1;
  }
  return out.Finish();
}

std::u16string RemoveTags(std::u16string input) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  size_t pos = 0;
  while (true) {
    const size_t open = FindUnit(text, pos, u'<');
    if (open == kNone) break;
    const size_t close = FindUnit(text, open + 1, u'>');
    if (close == kNone) break;
    out.Replace(open, close + 1);
    pos = close + 1;
  }
  return out.Finish();
}

std::u16string LineEndsToBreaks(std::u16string input) {
  constexpr size_t kLongestRun = 128;
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  const size_t size = text.size();
  size_t pos = 0;
  while (true) {
    const size_t start = FindLineEnd(text, pos);
    if (start == kNone) break;
    size_t end = start;
    while (end < size && (text[end] == u'\r' || text[end] == u'\n')) ++end;
    // One break per 128 units of the run and one for what is left.
    const size_t breaks = (end - start + kLongestRun - 1) / kLongestRun;
    std::u16string replacement;
    replacement.reserve(breaks * kLineBreakTag.size());
    for (size_t n = 0; n < breaks; ++n) replacement += kLineBreakTag;
    out.Replace(start, end, replacement);
    pos = end;
  }
  return out.Finish();
}

std::u16string RemoveBreakPairs(std::u16string input) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  size_t pos = 0;
  while (true) {
    const size_t first = FindBreakTag(text, pos);
    if (first == kNone) break;
    const size_t second = SkipHtmlSpaces(text, first + kLineBreakTag.size());
    if (!IsBreakTagAt(text, second)) {
      // Only white space lay between: the next break can only start at `second` or later.
      pos = second;
      continue;
    }
    // The match starts with the white space in front of the first break, but not before
    // the end of the previous match.
    size_t start = first;
    while (start > out.copied() && IsHtmlSpace(text[start - 1])) --start;
    const size_t end = SkipHtmlSpaces(text, second + kLineBreakTag.size());
    out.Replace(start, end);
    pos = end;
  }
  return out.Finish();
}

std::u16string ContentText(std::u16string_view html) {
  std::u16string text = RemoveMarkupComments(std::u16string(html));
  text = RemoveBlockComments(std::move(text));
  text = RemoveElements(std::move(text), u"script");
  text = RemoveElements(std::move(text), u"style");
  text = RemoveElements(std::move(text), u"select");
  text = RemoveDoubleQuotedEventAttributes(std::move(text));
  text = RemoveTags(std::move(text));
  text = LineEndsToBreaks(std::move(text));
  return RemoveBreakPairs(std::move(text));
}

std::u16string EscapeStrayTagOpenings(std::u16string input) {
  StepOutput out(std::move(input));
  const std::u16string_view text = out.input();
  size_t pos = 0;
  while (true) {
    const size_t open = FindUnit(text, pos, u'<');
    if (open == kNone) break;
    if (text.substr(open, kLineBreakTag.size()) == kLineBreakTag) {
      pos = open + kLineBreakTag.size();
      continue;
    }
    out.Replace(open, open + 1, u"&lt;");
    pos = open + 1;
  }
  return out.Finish();
}

}  // namespace vantiquery
