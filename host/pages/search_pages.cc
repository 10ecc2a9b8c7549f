#include "host/pages/search_pages.h"

#include "host/search_runner.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// What the search page's script does after the library wrote its part.
enum class SearchState { kHarvest, kRedirect, kAnew, kStopped };

const char16_t* StateName(SearchState state) {
  switch (state) {
    case SearchState::kHarvest:
      return u"harvest";
    case SearchState::kRedirect:
      return u"redirect";
    case SearchState::kAnew:
      return u"anew";
    case SearchState::kStopped:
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
  Server& server = *page->scripting_context()->server();
  const std::u16string encoded = server.URLEncode(*keyword);
  // The events of the harvest frames are caught from the start, before any frame can
  // finish; the rest of the page's script comes at its end.
  response.Write(PageHead(
      u"搜索 " + *keyword + u" - Vantiquery", code_page, *keyword,
      u"<script>window.vqHarvested=[];addEventListener('message',function(e){if(e.origin==="
      u"location.origin&&e.data&&e.data.vq==='harvested'){vqHarvested.push(e.data);"
      u"if(window.vqProgress)vqProgress();}});</script>\n"));
  response.Write(
      u"<section id=\"progress\" class=\"progress\" data-aggregate=\"/polymerizer.asp?keyword=" +
      EscapeHtml(encoded) + u"\" data-limit=\"" + DecimalText(site.config().site.harvest_seconds) +
      u"\">\n<h1>正在搜索 <q>" + EscapeHtml(*keyword) +
      u"</q></h1>\n<div class=\"bar\"><div class=\"fill\"></div></div>\n"
      u"<p class=\"count\"><span class=\"done\">0</span> / <span class=\"total\">0</span> "
      u"个搜索引擎已完成</p>\n<noscript><p><a href=\"/polymerizer.asp?keyword=" +
      EscapeHtml(encoded) + u"\">查看结果</a></p></noscript>\n</section>\n");

  SearchState state = SearchState::kStopped;
  std::shared_ptr<Component> search = Site::CreateComponent(*page, u"Vantiquery.Search");
  Site::Call(*search, u"SQLConn", site.DatabaseArguments());
  if (!response.ended()) {
    const size_t before = response.text().size();
    Site::Call(
        *search, u"Search",
        {ScriptValue(*keyword), ScriptValue(anew),
         ScriptValue(static_cast<int32_t>(site.engine_count())),
         ScriptValue(site.IndexFolderArgument()), ScriptValue(site.config().site.update_days)});
    const std::u16string_view written = std::u16string_view(response.text()).substr(before);
    if (written.find(u"search.html?keyword=") != std::u16string_view::npos) {
      state = SearchState::kRedirect;
    } else if (written.find(u"&anew=1") != std::u16string_view::npos) {
      state = SearchState::kAnew;
    } else {
      state = SearchState::kHarvest;
    }
  }
  search->OnEndPage();
  // The page's own end is written even when the library ended the response: the text
  // it wrote stands in a page that closes properly.
  std::string bytes = response.bytes();
  bytes += EncodeForCodePage(PageTail(u"<script src=\"/js/progress.js\" data-state=\"" +
                                      std::u16string(StateName(state)) + u"\"></script>\n"),
                             code_page);
  const int status = state == SearchState::kStopped ? 503 : 200;
  return HtmlResponse(status, std::move(bytes), code_page);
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
  std::u16string html = u"<!DOCTYPE html>\n<html><head><meta charset=\"";
  html += Utf8ToUtf16(CharsetLabel(code_page));
  html += u"\"></head><body><script>parent.postMessage({vq:'harvested',id:" + DecimalText(engine) +
          u",items:" + DecimalText(record.items) + u",outcome:'" +
          Utf8ToUtf16(OutcomeName(record.outcome)) +
          u"'},location.origin);</script></body></html>\n";
  return HtmlResponse(200, EncodeForCodePage(html, code_page), code_page);
}

HttpResponse AggregatePage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = RequestedKeyword(request, code_page, &refusal);
  if (!keyword) return refusal;
  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  PageResponse& response = page->response();
  response.Write(PageHead(*keyword + u" - Vantiquery", code_page, *keyword));
  response.Write(u"<section class=\"progress\"><h1>正在合并结果…</h1></section>\n");
  std::shared_ptr<Component> polymerizer = Site::CreateComponent(*page, u"Vantiquery.Polymerizer");
  Site::Call(*polymerizer, u"Polymerizer",
             {ScriptValue(*keyword), ScriptValue(static_cast<int32_t>(site.engine_count())),
              ScriptValue(site.IndexFolderArgument()),
              ScriptValue(static_cast<int32_t>(site.config().site.source_lists ? 1 : 0))});
  polymerizer->OnEndPage();
  response.Write(u"<noscript><p><a href=\"/search.html?keyword=" + EnKeyword(*keyword) +
                 u"\">查看结果</a></p></noscript>\n");
  response.Write(PageTail());
  return HtmlResponse(200, response);
}

HttpResponse RelatedPage(Site& site, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const RelatedSourceConfig& source = site.config().related;
  const std::u16string keyword = FiltrationKeyword(request.query.Get(u"keyword").value_or(u""));
  // The list goes to the page through a function of its own, as one double-quoted script
  // string, which is the form the library writes it for.
  std::u16string script = u"if(window.vqRelated)vqRelated(\"";
  if (!source.url.empty() && !keyword.empty() && keyword.size() <= kMaxKeywordLength) {
    std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
    std::shared_ptr<Component> related = Site::CreateComponent(*page, u"Vantiquery.Keyword");
    const ScriptValue list = Site::Call(
        *related, u"KeywordList",
        {ScriptValue(keyword), ScriptValue(Utf8ToUtf16(source.url)),
         ScriptValue(Utf8ToUtf16(source.charset)), ScriptValue(Utf8ToUtf16(source.keyword_start)),
         ScriptValue(Utf8ToUtf16(source.keyword_end))});
    related->OnEndPage();
    if (list.is_text()) script += list.text();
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
  response.Write(PageHead(u"网页快照 - Vantiquery", kCodePage, keyword,
                          u"<meta name=\"robots\" content=\"noindex\">\n"));
  std::u16string notice = u"<section class=\"snapshot-notice\">\n<p>这是 <a href=\"";
  const bool web_address = url.starts_with(u"http://") || url.starts_with(u"https://");
  notice += web_address ? EscapeHtml(url) : u"#";
  notice += u"\" rel=\"noopener noreferrer nofollow\">" + EscapeHtml(url) +
            u"</a> 的网页快照，文字取自实时抓取的网页";
  if (!keyword.empty()) notice += u"，已标出关键词 <q>" + EscapeHtml(keyword) + u"</q>";
  notice += u"。</p>\n</section>\n<article class=\"snapshot\">\n";
  response.Write(notice);
  std::shared_ptr<Component> browse = Site::CreateComponent(*page, u"Vantiquery.Browse");
  Site::Call(*browse, u"Browse",
             {ScriptValue(keyword), ScriptValue(url),
              ScriptValue(Utf8ToUtf16(site.config().site.snapshot_charset))});
  browse->OnEndPage();
  response.Write(u"\n</article>\n");
  response.Write(PageTail());
  HttpResponse answer = HtmlResponse(200, response);
  // What a third-party page left in its text stays text: nothing on this page runs.
  answer.headers.emplace_back("Content-Security-Policy",
                              "default-src 'self'; script-src 'none'; img-src 'self'; "
                              "style-src 'self' 'unsafe-inline'; frame-ancestors 'self'");
  return answer;
}

}  // namespace vantiquery
