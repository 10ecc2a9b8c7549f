#include "host/pages/side_pages.h"

#include "host/encoding/code_pages.h"
#include "host/library/library_calls.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/server/client_address.h"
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
  const MarkedText snapshot =
      CallSnapshot(*page, keyword, url, Utf8ToUtf16(site.config().site.snapshot_charset),
                   static_cast<size_t>(limits.snapshot_markings));
  const bool failed = snapshot.text.empty();
  const std::u16string_view link = web_address ? std::u16string_view(url) : u"#";
  if (failed) {
    html << Markup(u"<section class=\"snapshot-notice\">\n<p>没能取得 <a href=\"") << link
         << Markup(u"\" rel=\"noopener noreferrer nofollow\">") << url
         << Markup(u"</a> 的网页快照。</p>\n");
  } else {
    html << Markup(u"<section class=\"snapshot-notice\">\n<p>这是 <a href=\"") << link
         << Markup(u"\" rel=\"noopener noreferrer nofollow\">") << url
         << Markup(u"</a> 的网页快照，文字取自实时抓取的网页");
    if (!keyword.empty()) html << Markup(u"，已标出关键词 <q>") << keyword << Markup(u"</q>");
    html << Markup(u"。</p>\n");
  }
  if (snapshot.cut) {
    html << Markup(u"<p class=\"snapshot-cut\">关键词出现的次数太多，只标出了前 ")
         << DecimalText(limits.snapshot_markings) << Markup(u" 处。</p>\n");
  }
  html << Markup(u"</section>\n<article class=\"snapshot\">\n");
  response.Write(html.text());
  // The page's own text, already made safe to show by the snapshot's steps.
  response.Write(failed ? kSnapshotFailedMessage : snapshot.text);
  Html end;
  end << Markup(u"\n</article>\n");
  if (failed) {
    // The same snapshot once more, or the page itself.
    end << Markup(u"<p class=\"snapshot-retry\"><a class=\"retry\" href=\"")
        << Utf8ToUtf16(request.http.target) << Markup(u"\">重试</a>");
    if (web_address) {
      end << Markup(u" · <a href=\"") << url
          << Markup(u"\" rel=\"noopener noreferrer nofollow\">打开原网页</a>");
    }
    end << Markup(u"</p>\n");
  }
  end << PageEnd();
  response.Write(end.text());
  HttpResponse answer = HtmlResponse(failed ? 502 : 200, response);
  // What a third-party page left in its text stays text: nothing on this page runs.
  answer.headers.emplace_back("Content-Security-Policy",
                              "default-src 'self'; script-src 'none'; img-src 'self'; "
                              "style-src 'self' 'unsafe-inline'; frame-ancestors 'self'");
  return answer;
}

namespace {

// Whether `host` can stand in an address as the Host header gave it: a name, an IPv4 or
// a bracketed IPv6 address, and a port.
bool IsAddressHost(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                         c == ']';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

HttpResponse OpenSearchPage(Site& site, const PageRequest& request) {
  const SiteConfig& config = site.config();
  const std::optional<std::string_view> host = request.http.Header("Host");
  if (!host || !IsAddressHost(*host)) {
    return MessagePage(400, u"请求有误", u"请求没有可用的 Host。", config.site.code_page);
  }
  const std::u16string site_address =
      (ForwardedOverHttps(request.http, config.harvest.trusted_proxies) ? u"https://"
                                                                        : u"http://") +
      Utf8ToUtf16(*host);
  // The browser sends the words in the input encoding, the site's code page, to both
  // addresses; the suggestions are told so by ie=site.
  Html xml;
  xml << Markup(
             u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             u"<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
             u"<ShortName>Vantiquery</ShortName>\n"
             u"<Description>Vantiquery 元搜索：多个搜索引擎的结果合在一起</Description>\n"
             u"<InputEncoding>")
      << Utf8ToUtf16(CharsetLabel(config.site.code_page))
      << Markup(u"</InputEncoding>\n<Url type=\"text/html\" method=\"get\" template=\"")
      << site_address << Markup(u"/search.asp?keyword={searchTerms}\"/>\n")
      << Markup(u"<Url type=\"application/x-suggestions+json\" template=\"") << site_address
      << Markup(
             u"/api/suggest?ie=site&amp;q={searchTerms}\"/>\n<Url "
             u"type=\"application/opensearchdescription+xml\" rel=\"self\" template=\"")
      << site_address << Markup(u"/opensearch.xml\"/>\n</OpenSearchDescription>\n");
  HttpResponse response;
  response.status = 200;
  response.headers.emplace_back("Content-Type",
                                "application/opensearchdescription+xml; charset=utf-8");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.body = Utf16ToUtf8(xml.text());
  return response;
}

HttpResponse NotFoundPage(const Site& site) {
  return MessagePage(404, u"没有这个页面", u"这个网站上没有这个地址。请回到首页重新搜索。",
                     site.config().site.code_page);
}

}  // namespace vantiquery
