#include "src/harvest/engine_harvest.h"

#include <optional>
#include <string>
#include <string_view>

#include "src/fetch/marker_text.h"
#include "src/fetch/page_fetch.h"
#include "src/frame/hex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// Text of a marker; a null marker fails as a text operation on null does.
std::u16string MarkerText(const ScriptValue& value, const std::string& where) {
  if (value.is_null()) throw MakeError(kInvalidUseOfNull, where, "a null marker");
  return value.ToText();
}

// A filter list; null counts as none.
std::u16string FilterText(const ScriptValue& value) {
  return value.is_null() ? std::u16string() : value.ToText();
}

// The three marker pairs of an item, read once per harvest.
struct FieldMarkers {
  std::u16string url_start, url_end, url_filter;
  std::u16string title_start, title_end, title_filter;
  std::u16string content_start, content_end, content_filter;
};

FieldMarkers ReadFieldMarkers(const EngineProfile& profile, const std::string& where) {
  return FieldMarkers{
      MarkerText(profile.url_start, where),     MarkerText(profile.url_end, where),
      FilterText(profile.url_filtration),       MarkerText(profile.title_start, where),
      MarkerText(profile.title_end, where),     FilterText(profile.title_filtration),
      MarkerText(profile.content_start, where), MarkerText(profile.content_end, where),
      FilterText(profile.content_filtration)};
}

// The unit every match of the item end marker `end` begins with, when the joined item
// pattern lets it be read from the text: `start` is a pattern by itself that sets no
// option, quotes nothing and uses no verb (which could reach into what follows it), and
// `end` has no alternative and begins with a plain ASCII unit that is no letter (which
// the engine's caseless matching would widen) and has no quantifier. Nothing otherwise.
std::optional<char16_t> FixedFirstUnit(const RegexEngine& regex, std::u16string_view start,
                                       std::u16string_view end) {
  constexpr std::u16string_view kSpecial = u"\\^$.|?*+()[]{}#";
  constexpr std::u16string_view kQuantifiers = u"*+?{";
  if (end.empty() || end.find(u'|') != std::u16string_view::npos) return std::nullopt;
  const char16_t first = end[0];
  if (first <= u' ' || first >= 0x7F || kSpecial.find(first) != std::u16string_view::npos ||
      (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')) {
    return std::nullopt;
  }
  if (end.size() > 1 && kQuantifiers.find(end[1]) != std::u16string_view::npos) {
    return std::nullopt;
  }
  for (const std::u16string_view reach : {u"(?", u"(*", u"\\Q"}) {
    if (start.find(reach) != std::u16string_view::npos) return std::nullopt;
  }
  try {
    regex.Compile(start);  // no open group or class, no escape left hanging
  } catch (const ScriptError&) {
    return std::nullopt;
  }
  return first;
}

// "\xHH" for an ASCII unit.
std::u16string HexEscape(char16_t unit) {
  std::u16string escape = u"\\x";
  AppendHex(escape, unit, 2);
  return escape;
}

// The items a page gives, accepted in page order: an item is accepted with its address,
// title and summary all non-empty, the title and summary cleaned of markup and a missing
// summary replaced by the cleaned title; a skipped item leaves its number to the next.
class ItemAcceptor {
 public:
  ItemAcceptor(std::optional<size_t> limit,
               const std::function<void(const HarvestedItem&)>& on_item)
      : limit_(limit), on_item_(on_item) {}

  bool wants_more() const { return !limit_ || accepted_ < *limit_; }
  // The number the next accepted item gets, as the filter lists' placeholder takes it.
  std::u16string sequence_text() const { return DecimalText(sequence_number_); }

  // Offers the fields one item gave; returns whether more items are wanted.
  bool Offer(std::u16string url, std::u16string title, std::u16string content) {
    if (!title.empty()) title = FiltrationHtmlCode(title);
    content = content.empty() ? title : FiltrationHtmlCode(content);
    if (!url.empty() && !title.empty() && !content.empty()) {
      on_item_(
          HarvestedItem{sequence_number_, std::move(url), std::move(title), std::move(content)});
      ++accepted_;
      ++sequence_number_;
    }
    return wants_more();
  }

 private:
  const std::optional<size_t> limit_;
  const std::function<void(const HarvestedItem&)>& on_item_;
  size_t accepted_ = 0;
  int sequence_number_ = 1;
};

}  // namespace

EngineProfile::EngineProfile(std::span<const ScriptValue> args)
    : id(args[0]),
      keyword(args[1]),
      search_engine(args[2]),
      url(args[3]),
      keyword_gb_to_utf8(args[4]),
      charset(args[5]),
      header_name(args[6]),
      header_value(args[7]),
      error_html(args[8]),
      item_start(args[9]),
      item_end(args[10]),
      url_start(args[11]),
      url_end(args[12]),
      url_filtration(args[13]),
      title_start(args[14]),
      title_end(args[15]),
      title_filtration(args[16]),
      content_start(args[17]),
      content_end(args[18]),
      content_filtration(args[19]) {}

bool HarvestEngineItems(Component& self, std::u16string_view method, const EngineProfile& profile,
                        std::optional<size_t> limit,
                        const std::function<void(const HarvestedItem&)>& on_item,
                        const ItemSelectors* selectors) {
  const std::string where = self.Where(method);
  Server& server = self.server(method);
  Response& response = self.response(method);

  // The keyword in the address: encoded in the response's code page, or in UTF-8 when the
  // profile says so and the engine's page is "utf-8"; the code page is 936 afterwards.
  const std::u16string keyword = profile.keyword.ToText();
  std::u16string encoded = server.URLEncode(keyword);
  // A null switch is not 1, as a comparison with null is never true.
  if (!profile.keyword_gb_to_utf8.is_null() &&
      Compare(profile.keyword_gb_to_utf8, ScriptValue(1)) == 0) {
    if (profile.charset.is_text() && profile.charset.text() == u"utf-8") {
      response.set_code_page(kCodePageUtf8);
    }
    encoded = server.URLEncode(keyword);
    response.set_code_page(kCodePageGbk);
  }
  const std::u16string address = ReplaceAll(profile.url.ToText(), u"[keyword]", encoded);

  std::u16string page = FetchPage(server, ScriptValue(address), profile.charset,
                                  RequestHeader{profile.header_name, profile.header_value})
                            .value_or(u"");
  // An empty error text occurs in every page but an empty one; a null one in none.
  if (!profile.error_html.is_null()) {
    const std::u16string error_html = profile.error_html.ToText();
    if (!page.empty() && page.find(error_html) != std::u16string::npos) return false;
  }

  if (selectors != nullptr && !selectors->empty()) {
    const std::shared_ptr<const HtmlSelector>& html = self.services().html;
    if (html == nullptr) throw MakeError(kInvalidProcedureCall, where, "no HTML selector");
    ExtractSelectedItems(page, *html, *selectors, profile, limit, on_item);
    return true;
  }
  const std::shared_ptr<const Regex> items =
      CompileItemPattern(*self.services().regex, profile, where);
  ExtractEngineItems(page, *items, profile, limit, where, on_item);
  return true;
}

std::shared_ptr<const Regex> CompileItemPattern(const RegexEngine& regex,
                                                const EngineProfile& profile,
                                                const std::string& where) {
  // The item markers are patterns, joined around a lazy span without grouping so that
  // their own special characters keep their meaning.
  const std::u16string start = MarkerText(profile.item_start, where);
  const std::u16string end = MarkerText(profile.item_end, where);
  if (const std::optional<char16_t> first = FixedFirstUnit(regex, start, end)) {
    // The same span taken a run at a time: the end can only begin at its first unit, and
    // the span still stops at each of those in turn, so the match is the same; the engine
    // steps through a run of other units at once instead of one unit at a time.
    const std::u16string unit = HexEscape(*first);
    try {
      return regex.Compile(start + u"((?:[^" + unit + u"]++|" + unit + u")*?)" + end);
    } catch (const ScriptError&) {
      // The pattern as written names the fault.
    }
  }
  return regex.Compile(start + u"([\\s\\S]*?)" + end);
}

void ExtractEngineItems(std::u16string_view page, const Regex& item_pattern,
                        const EngineProfile& profile, std::optional<size_t> limit,
                        const std::string& where,
                        const std::function<void(const HarvestedItem&)>& on_item) {
  std::optional<FieldMarkers> markers;  // read with the first match
  ItemAcceptor items(limit, on_item);
  // Each match is examined as it is found and the search stops at the limit, so a page
  // with a million matches costs no more memory than one item.
  item_pattern.ForEachMatch(page, [&](const RegexMatch& match) {
    if (!items.wants_more()) return false;
    if (!markers) markers = ReadFieldMarkers(profile, where);
    const std::u16string_view item = page.substr(match.offset, match.length);
    const std::u16string sequence_text = items.sequence_text();
    const auto cut = [&](const std::u16string& start, const std::u16string& end,
                         const std::u16string& filter) {
      return GetText(item, start, end, filter, sequence_text).value_or(u"");
    };
    // In this order: a marker that fails names the first field it fails in.
    std::u16string url = cut(markers->url_start, markers->url_end, markers->url_filter);
    std::u16string title = cut(markers->title_start, markers->title_end, markers->title_filter);
    std::u16string content =
        cut(markers->content_start, markers->content_end, markers->content_filter);
    return items.Offer(std::move(url), std::move(title), std::move(content));
  });
}

void ExtractSelectedItems(std::u16string_view page, const HtmlSelector& html,
                          const ItemSelectors& selectors, const EngineProfile& profile,
                          std::optional<size_t> limit,
                          const std::function<void(const HarvestedItem&)>& on_item) {
  if (limit && *limit == 0) return;
  const std::u16string url_filter = FilterText(profile.url_filtration);
  const std::u16string title_filter = FilterText(profile.title_filtration);
  const std::u16string content_filter = FilterText(profile.content_filtration);
  ItemAcceptor items(limit, on_item);
  html.ForEachItem(page, selectors, [&](const SelectedItem& selected) {
    const std::u16string sequence_text = items.sequence_text();
    // As a marker's text is cut: without the spaces at its ends, then through the filter.
    const auto field = [&](std::u16string_view text, const std::u16string& filter) {
      text = WithoutEndSpaces(text);
      if (filter.empty() || text.empty()) return std::u16string(text);
      return FilterField(text, filter, sequence_text);
    };
    return items.Offer(field(selected.url, url_filter), field(selected.title, title_filter),
                       field(selected.content, content_filter));
  });
}

MarkerFindings FindMarkers(std::u16string_view page, const Regex& item_pattern,
                           const EngineProfile& profile, size_t limit, const std::string& where) {
  MarkerFindings findings;
  std::optional<FieldMarkers> markers;
  item_pattern.ForEachMatch(page, [&](const RegexMatch& match) {
    if (findings.items >= limit) return false;
    if (!markers) markers = ReadFieldMarkers(profile, where);
    ++findings.items;
    const std::u16string_view item = page.substr(match.offset, match.length);
    const std::u16string sequence_text = DecimalText(static_cast<long long>(findings.items));
    const auto cut = [&](const std::u16string& start, const std::u16string& end,
                         const std::u16string& filter) {
      return !GetText(item, start, end, filter, sequence_text).value_or(u"").empty();
    };
    if (cut(markers->url_start, markers->url_end, markers->url_filter)) ++findings.urls;
    if (cut(markers->title_start, markers->title_end, markers->title_filter)) ++findings.titles;
    if (cut(markers->content_start, markers->content_end, markers->content_filter)) {
      ++findings.contents;
    }
    return findings.items < limit;
  });
  return findings;
}

}  // namespace vantiquery
