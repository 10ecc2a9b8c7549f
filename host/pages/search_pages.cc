#include "host/pages/search_pages.h"

#include "host/encoding/code_pages.h"
#include "host/library/library_calls.h"
#include "host/library/search_runner.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// What the search page's script does after the library wrote its part.
const char16_t* StateName(std::optional<SearchDecision> decision) {
  if (!decision) return u"stopped";
  switch (*decision) {
    case SearchDecision::kHarvest:
      return u"harvest";
    case SearchDecision::kResults:
      return u"redirect";
    case SearchDecision::kHarvestAnew:
      return u"anew";
    case SearchDecision::kStoreClosed:
      return u"stopped";
  }
  return u"stopped";
}

// The keyword a page was asked for, cleaned as the site cleans what users type; nothing
// (and the answer in `refusal`) when it is missing or too long.
std::optional<std::u16string> RequestedKeyword(const PageRequest& request, int code_page,
                                               HttpResponse* refusal) {
  std::optional<std::u16string> keyword = request.query.Get(u"keyword");
  if (keyword && keyword->size() > kMaxKeywordLength) {
    *refusal =
        MessagePage(400, u"关键词太长",
                    u"关键词最多 " + DecimalText(kMaxKeywordLength) + u" 个字符。", code_page);
    return std::nullopt;
  }
  std::u16string cleaned = FiltrationKeyword(keyword.value_or(u""));
  if (cleaned.empty()) {
    *refusal = SeeOther("/");
    return std::nullopt;
  }
  return cleaned;
}

}  // namespace

HttpResponse SearchPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = RequestedKeyword(request, code_page, &refusal);
  if (!keyword) return refusal;
  const std::u16string anew = request.query.Get(u"anew").value_or(u"0");
  if (!ParseNumber(anew)) {
    return MessagePage(400, u"请求有误", u"参数 anew 应为数字。", code_page);
  }

  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  PageResponse& response = page->response();
  const std::u16string encoded = page->scripting_context()->server()->URLEncode(*keyword);
  PageFrame frame;
  frame.title = u"搜索 " + *keyword + u" - Vantiquery";
  frame.keyword = *keyword;
  // The events of the harvest frames are caught from the start, before any frame can
  // finish; the rest of the page's script comes at its end.
  frame.head << Markup(
      u"<script>window.vqHarvested=[];addEventListener('message',function(e){if(e.origin==="
      u"location.origin&&e.data&&e.data.vq==='harvested'){vqHarvested.push(e.data);"
      u"if(window.vqProgress)vqProgress();}});</script>\n");
  Html html = PageStart(frame, code_page);
  html << Markup(
              u"<section id=\"progress\" class=\"progress\" data-aggregate=\"/polymerizer.asp?"
              u"keyword=")
       << encoded << Markup(u"\" data-limit=\"") << site.config().site.harvest_seconds
       << Markup(u"\">\n<h1>正在搜索 <q>") << *keyword
       << Markup(
              u"</q></h1>\n<div class=\"bar\"><div class=\"fill\"></div></div>\n"
              u"<p class=\"count\"><span class=\"done\">0</span> / <span class=\"total\">0"
              u"</span> 个搜索引擎已完成</p>\n<noscript><p><a href=\"/polymerizer.asp?keyword=")
       << encoded << Markup(u"\">查看结果</a></p></noscript>\n</section>\n");
  response.Write(html.text());

  const SearchCall search = CallSearch(site, *page, *keyword, ScriptValue(anew));
  const std::optional<SearchDecision> decision = search.decision == SearchDecision::kStoreClosed
                                                     ? std::nullopt
                                                     : std::optional(search.decision);
  // The page's own end is written even when the library ended the response: the text
  // it wrote stands in a page that closes properly.
  Html scripts;
  scripts << Markup(u"<script src=\"/js/progress.js\" data-state=\"")
          << std::u16string_view(StateName(decision)) << Markup(u"\"></script>\n");
  std::string bytes = response.bytes();
  bytes += EncodeForCodePage(PageEnd(scripts).text(), code_page);
  return HtmlResponse(decision ? 200 : 503, std::move(bytes), code_page);
}

HttpResponse DownloadPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const std::optional<std::u16string> id = request.query.Get(u"id");
  const std::optional<std::u16string> keyword = request.query.Get(u"keyword");
  size_t engine = 0;
  if (id && !id->empty() && id->size() <= 4) {
    for (const char16_t c : *id) {
      if (c < u'0' || c > u'9') {
        engine = 0;  // not a number: no engine
        break;
      }
      engine = engine * 10 + (c - u'0');
    }
  }
  if (engine == 0 || engine > site.engine_count() || !keyword ||
      keyword->size() > kMaxKeywordLength) {
    return MessagePage(400, u"请求有误", u"没有这个搜索引擎。", code_page);
  }
  const HarvestRecord record = HarvestEngine(site, engine, *keyword);
  // The frame tells the search page it is done; the page counts the frames.
  Html html;
  html << Markup(u"<!DOCTYPE html>\n<html><head><meta charset=\"")
       << Utf8ToUtf16(CharsetLabel(code_page))
       << Markup(u"\"></head><body><script>parent.postMessage({vq:'harvested',id:")
       << static_cast<long long>(engine) << Markup(u",items:") << record.items
       << Markup(u",outcome:'") << Utf8ToUtf16(OutcomeName(record.outcome))
       << Markup(u"'},location.origin);</script></body></html>\n");
  return HtmlResponse(200, EncodeForCodePage(html.text(), code_page), code_page);
}

HttpResponse AggregatePage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = RequestedKeyword(request, code_page, &refusal);
  if (!keyword) return refusal;
  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  PageResponse& response = page->response();
  PageFrame frame;
  frame.title = *keyword + u" - Vantiquery";
  frame.keyword = *keyword;
  Html start = PageStart(frame, code_page);
  start << Markup(u"<section class=\"progress\"><h1>正在合并结果…</h1></section>\n");
  response.Write(start.text());
  CallPolymerizer(site, *page, *keyword);
  Html end;
  end << Markup(u"<noscript><p><a href=\"/search.html?keyword=") << EnKeyword(*keyword)
      << Markup(u"\">查看结果</a></p></noscript>\n") << PageEnd();
  response.Write(end.text());
  return HtmlResponse(200, response);
}

HttpResponse RelatedPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const std::u16string keyword = FiltrationKeyword(request.query.Get(u"keyword").value_or(u""));
  // The list goes to the page through a function of its own, as one double-quoted script
  // string, which is the form the library writes it for.
  std::u16string script = u"if(window.vqRelated)vqRelated(\"";
  if (!site.config().related.url.empty() && !keyword.empty() &&
      keyword.size() <= kMaxKeywordLength) {
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    script += CallKeywordList(site, *page, keyword);
  }
  script += u"\");\n";
  return JavascriptResponse(EncodeForCodePage(script, code_page), code_page);
}

HttpResponse SnapshotPage(Site& site, const PageRequest& request) {
  // The snapshot is sent in UTF-8 whatever the site's code page: the page shown may hold
  // characters GBK has no code for.
  constexpr int kCodePage = kCodePageUtf8;
  const std::u16string url = request.query.Get(u"url").value_or(u"");
  const std::u16string keyword = request.query.Get(u"keyword").value_or(u"");
  if (url.empty() || url.size() > 4096 || keyword.size() > kMaxKeywordLength) {
    return MessagePage(400, u"请求有误", u"缺少要显示的网址。", kCodePage);
  }
  std::unique_ptr<Page> page = site.NewPage(PageKind::kSnapshot);
  PageResponse& response = page->response();
  response.set_code_page(kCodePage);
  PageFrame frame;
  frame.title = u"网页快照 - Vantiquery";
  frame.keyword = keyword;
  frame.head << Markup(u"<meta name=\"robots\" content=\"noindex\">\n");
  Html html = PageStart(frame, kCodePage);
  const bool web_address = url.starts_with(u"http://") || url.starts_with(u"https://");
  html << Markup(u"<section class=\"snapshot-notice\">\n<p>这是 <a href=\"")
       << std::u16string_view(web_address ? url : u"#")
       << Markup(u"\" rel=\"noopener noreferrer nofollow\">") << url
       << Markup(u"</a> 的网页快照，文字取自实时抓取的网页");
  if (!keyword.empty()) html << Markup(u"，已标出关键词 <q>") << keyword << Markup(u"</q>");
  html << Markup(u"。</p>\n</section>\n<article class=\"snapshot\">\n");
  response.Write(html.text());
  CallBrowse(*page, keyword, url, Utf8ToUtf16(site.config().site.snapshot_charset));
  Html end;
  end << Markup(u"\n</article>\n") << PageEnd();
  response.Write(end.text());
  HttpResponse answer = HtmlResponse(200, response);
  // What a third-party page left in its text stays text: nothing on this page runs.
  answer.headers.emplace_back("Content-Security-Policy",
                              "default-src 'self'; script-src 'none'; img-src 'self'; "
                              "style-src 'self' 'unsafe-inline'; frame-ancestors 'self'");
  return answer;
}

}  // namespace vantiquery
