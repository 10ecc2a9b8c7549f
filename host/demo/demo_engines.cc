/*
 * Answers the demo requests by comparing the path in Handle, building a page as UTF-16 text and
 * passing it to Page, which encodes it and sets the header. The result builders write links that
 * lead back to the /page/ branch of Handle, so the link format and that branch must change
 * together. Handle copies the address once under the mutex, so the links in one response agree
 * even if set_address runs meanwhile.
 */
#include "host/demo/demo_engines.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/encoding/query_string.h"
#include "src/frame/code_page_936.h"
#include "src/frame/page_context.h"
#include "src/frame/percent_encoding.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

constexpr int kItems = 10;

// Only UTF-8 pages name their charset in the header. A GBK page is sent as bare "text/html", so a
// client has to find the charset in the page's own meta tag, which GbkResults writes.
HttpResponse Page(int status, std::u16string_view html, int code_page) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back(
      "Content-Type",
      std::string("text/html") + (code_page == kCodePageUtf8 ? "; charset=utf-8" : ""));
  response.body = code_page == kCodePageUtf8 ? Utf16ToUtf8(html) : EncodeCodePage936(html);
  return response;
}

// The address of article `n` of `engine` about `keyword` (the keyword in UTF-8 escapes).
std::u16string ArticleUrl(const std::string& address, std::u16string_view engine, int n,
                          std::u16string_view keyword) {
  std::u16string url = u"http://" + Utf8ToUtf16(address) + u"/page/" + std::u16string(engine) +
                       u"/" + DecimalText(n) + u"?k=";
  // Escapes all but ASCII letters and digits, so a "&" or "#" in the keyword stays inside k. The
  // GBK engine's links use UTF-8 too, because the /page/ branch reads k as UTF-8.
  const std::string encoded = PercentEncode(Utf16ToUtf8(keyword), IsAsciiAlphanumeric);
  url.append(encoded.begin(), encoded.end());
  return url;
}

std::u16string Title(std::u16string_view keyword, std::u16string_view site, int n) {
  return u"关于“" + EscapeHtml(keyword) + u"”的资料 第" + DecimalText(n) + u"篇 - " +
         std::u16string(site);
}

std::u16string Summary(std::u16string_view keyword, std::u16string_view engine, int n) {
  return u"这是演示引擎" + std::u16string(engine) + u"为关键词“<em>" + EscapeHtml(keyword) +
         u"</em>”给出的第 " + DecimalText(n) +
         u" 条结果，内容来自离线的示例网页，可以打开快照查看全文&nbsp;…";
}

// The GBK engine: items as <div class="result"> blocks.
std::u16string GbkResults(const std::string& address, std::u16string_view keyword) {
  std::u16string html =
      u"<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      u"charset=gbk\"><title>" +
      EscapeHtml(keyword) + u" - 国标搜索</title></head><body>\n<div id=\"results\">\n";
  for (int n = 1; n <= kItems; ++n) {
    const std::u16string url = n == 1 ? ArticleUrl(address, u"common", 1, keyword)
                                      : ArticleUrl(address, u"gbk", n, keyword);
    html += u"<div class=\"result\">\n<h3><a href=\"" + EscapeHtml(url) + u"\" target=\"_blank\">" +
            Title(keyword, u"国标站", n) + u"</a></h3>\n<div class=\"abstract\">" +
            Summary(keyword, u"“国标搜索”", n) + u"</div>\n</div>\n";
  }
  html += u"</div>\n</body></html>\n";
  return html;
}

// The UTF-8 engines: items as <li class="item"> with the address in its own span.
std::u16string Utf8Results(const std::string& address, std::u16string_view engine_name,
                           std::u16string_view engine_path, std::u16string_view keyword) {
  std::u16string html = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                        EscapeHtml(keyword) + u" - " + std::u16string(engine_name) +
                        u"</title></head><body>\n<ol class=\"items\">\n";
  for (int n = 1; n <= kItems; ++n) {
    // Only the "utf8" path shares its first address with the GBK engine. The slow and timed
    // engines also build their pages here, and their item 1 stays under their own name, such as
    // /page/slow/1.
    const std::u16string url = n == 1 && engine_path == u"utf8"
                                   ? ArticleUrl(address, u"common", 1, keyword)
                                   : ArticleUrl(address, engine_path, n, keyword);
    html += u"<li class=\"item\"><span class=\"url\">" + EscapeHtml(url) +
            u"</span><a class=\"t\">" + Title(keyword, engine_name, n) + u"</a><p>" +
            Summary(keyword, std::u16string(u"“") + std::u16string(engine_name) + u"”", n) +
            u"</p></li>\n";
  }
  html += u"</ol>\n</body></html>\n";
  return html;
}

// Each suffix begins with a space, so an entry reads as the keyword, a space and one more word.
// The page is UTF-8 although Handle decodes the keyword from GBK.
std::u16string RelatedWords(std::u16string_view keyword) {
  static constexpr std::u16string_view kSuffixes[] = {
      u" 教程",   u" 下载",     u" 官网",     u" 是什么", u" 怎么用",   u" 入门",
      u" 最新版", u" 常见问题", u" 使用技巧", u" 安装",   u" 配置方法", u" 对比"};
  std::u16string html =
      u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>相关搜索</title></head><body>"
      u"<ul class=\"related\">\n";
  for (const std::u16string_view suffix : kSuffixes) {
    html +=
        u"<li><a class=\"rel\">" + EscapeHtml(keyword) + std::u16string(suffix) + u"</a></li>\n";
  }
  html += u"</ul></body></html>\n";
  return html;
}

std::u16string Article(std::u16string_view keyword, std::u16string_view engine, int n) {
  std::u16string html =
      u"<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
      u"charset=utf-8\">\n<title>" +
      EscapeHtml(keyword) +
      u"</title>\n<style>body { font-family: serif; }</style>\n"
      u"<script>var tracking = 1;</script>\n</head>\n<body>\n<h1>关于“" +
      EscapeHtml(keyword) + u"”的第 " + DecimalText(n) + u" 篇示例文章</h1>\n";
  for (int paragraph = 1; paragraph <= 3; ++paragraph) {
    html += u"<p>第 " + DecimalText(paragraph) + u" 段：" + EscapeHtml(keyword) +
            u" 是这篇文章的主题。本页由演示引擎“" + std::u16string(engine) +
            u"”提供，用来展示网页快照：抓取页面、判断字符集、去掉标记并标出关键词。</p>\n";
  }
  html += u"</body>\n</html>\n";
  return html;
}

}  // namespace

void DemoEngines::set_address(std::string address) {
  MutexLock lock(mutex_);
  address_ = std::move(address);
}

std::string DemoEngines::address() const {
  MutexLock lock(mutex_);
  return address_;
}

// Must cover each path on which Handle sleeps: a new waiting branch needs its prefix here too.
bool DemoEngines::MayWait(const HttpRequest& request) const {
  return request.path.starts_with("/slow/") || request.path.starts_with("/timed/");
}

HttpResponse DemoEngines::Handle(const HttpRequest& request) {
  const std::string& path = request.path;
  const std::string host = address();
  if (path == "/gbk/s") {
    // Decoded apart from the UTF-8 parse below, since the escaped bytes of one keyword differ
    // between the two code pages.
    const std::u16string keyword = ParseQuery(request.query, kCodePageGbk).Get(u"wd").value_or(u"");
    return Page(200, GbkResults(host, keyword), kCodePageGbk);
  }
  const QueryParameters utf8 = ParseQuery(request.query, kCodePageUtf8);
  if (path == "/utf8/search") {
    return Page(200, Utf8Results(host, u"万维搜索", u"utf8", utf8.Get(u"q").value_or(u"")),
                kCodePageUtf8);
  }
  if (path == "/slow/search") {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return Page(200, Utf8Results(host, u"慢速搜索", u"slow", utf8.Get(u"q").value_or(u"")),
                kCodePageUtf8);
  }
  if (path.starts_with("/timed/") && path.ends_with("/search")) {
    // Cuts off "/timed/" and "/search", seven characters each: "/timed/250/search" has 17, and 17
    // - 14 leaves the three of "250". In "/timed/search" the two overlap, 13 - 14 wraps to the
    // largest size_t, and substr gives "search".
    const std::string digits = path.substr(7, path.size() - 7 - 7);
    // No digits, as in "/timed//search", means no wait; digits that do not parse end in a 404.
    const std::optional<uint64_t> milliseconds =
        digits.empty() ? std::optional<uint64_t>(0) : ParseDecimal(digits, UINT64_MAX);
    if (!milliseconds) return Page(404, u"not found", kCodePageUtf8);
    // Blocks the calling thread. The cap comes before the conversion to milliseconds, so 60000
    // waits 10000 and no huge count reaches the chrono type.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<uint64_t>(*milliseconds, 10000)));
    return Page(200,
                Utf8Results(host, u"定时搜索", u"timed" + Utf8ToUtf16(digits),
                            utf8.Get(u"q").value_or(u"")),
                kCodePageUtf8);
  }
  if (path == "/blocked/s") {
    return Page(403,
                u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>访问受限</title></head>"
                u"<body><h1>访问受限</h1><p>请求过于频繁，请稍后再试。</p></body></html>",
                kCodePageUtf8);
  }
  if (path == "/related") {
    const std::u16string keyword = ParseQuery(request.query, kCodePageGbk).Get(u"q").value_or(u"");
    return Page(200, RelatedWords(keyword), kCodePageUtf8);
  }
  if (path.starts_with("/page/")) {
    // For "/page/gbk/3" rest is "gbk/3", slash is 3, engine is "gbk" and n is 3. Without a slash
    // the whole rest is the engine and n is 0, as it is for a number that does not parse.
    const std::string rest = path.substr(6);
    const size_t slash = rest.find('/');
    const std::u16string engine = Utf8ToUtf16(rest.substr(0, slash));
    const uint64_t n = slash == std::string::npos
                           ? 0
                           : ParseDecimal(rest.substr(slash + 1), UINT64_MAX).value_or(0);
    // The cap of 1000 keeps n within an int for the cast.
    return Page(200,
                Article(utf8.Get(u"k").value_or(u""), engine,
                        static_cast<int>(std::min<uint64_t>(n, 1000))),
                kCodePageUtf8);
  }
  return Page(404, u"not found", kCodePageUtf8);
}

void DemoAddress(SiteConfig& config, const std::string& address) {
  const auto fill = [&](std::string& url) {
    // Goes on after the inserted address, so the text put in is not searched again. Once replaced,
    // the placeholder is gone, and a later call with another address finds nothing to fill.
    for (size_t at = url.find("{demo}"); at != std::string::npos; at = url.find("{demo}", at)) {
      url.replace(at, 6, address);
      at += address.size();
    }
  };
  for (EngineConfig& engine : config.engines) fill(engine.url);
  fill(config.related.url);
  // The demo engines are on loopback, which the admin tests otherwise refuse to fetch.
  config.admin.admin_private_destinations = true;
}

// The included file is the initializer of a constexpr view, so it must hold a constant expression
// such as a string literal. The view stays valid for the life of the program.
std::string_view DemoSiteToml() {
  static constexpr std::string_view kText =
#include "demo_site_toml.inc"
      ;
  return kText;
}

}  // namespace vantiquery
