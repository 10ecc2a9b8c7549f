#include "host/pages/side_pages.h"

#include "host/encoding/code_pages.h"
#include "host/library/library_calls.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/text.h"
#include "src/snapshot/browse.h"

namespace vantiquery {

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
  // A page that would take the host past what it may receive at once waits for a later try.
  const LimitsConfig& limits = site.config().limits;
  if (site.receiving_budget().available() < static_cast<size_t>(limits.snapshot_page_bytes)) {
    HttpResponse busy = MessagePage(
        503, u"请稍后再试", u"本站正在接收的网页太多了。请几秒钟后再打开这个快照。", kCodePage);
    busy.headers.emplace_back("Retry-After", "5");
    return busy;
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
  html << Markup(u"。</p>\n");
  const MarkedText snapshot =
      CallSnapshot(*page, keyword, url, Utf8ToUtf16(site.config().site.snapshot_charset),
                   static_cast<size_t>(limits.snapshot_markings));
  if (snapshot.cut) {
    html << Markup(u"<p class=\"snapshot-cut\">关键词出现的次数太多，只标出了前 ")
         << DecimalText(limits.snapshot_markings) << Markup(u" 处。</p>\n");
  }
  html << Markup(u"</section>\n<article class=\"snapshot\">\n");
  response.Write(html.text());
  // The page's own text, already made safe to show by the snapshot's steps.
  response.Write(snapshot.text.empty() ? kSnapshotFailedMessage : snapshot.text);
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
