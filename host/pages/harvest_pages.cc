#include "host/pages/harvest_pages.h"

#include <chrono>
#include <optional>
#include <string>

#include "host/encoding/code_pages.h"
#include "host/library/library_calls.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/search/search_flow.h"
#include "host/server/client_address.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"
#include "src/search/search_decision.h"

namespace vantiquery {
namespace {

using std::chrono::seconds;

// What the frames and the aggregation page wait beyond a harvest's deadline.
constexpr auto kEngineMargin = seconds(2);
constexpr auto kResultMargin = seconds(15);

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
// `clean`: the keyword as typed, cleaned as the search cleans it; otherwise one the search
// page carries on, cleaned already (cleaning is not idempotent: "a  b" would become "a b").
std::optional<std::u16string> RequestedKeyword(const PageRequest& request, int code_page,
                                               HttpResponse* refusal, bool clean = true) {
  std::optional<std::u16string> keyword = request.query.Get(u"keyword");
  if (keyword && keyword->size() > kMaxKeywordLength) {
    *refusal =
        MessagePage(400, u"关键词太长",
                    u"关键词最多 " + DecimalText(kMaxKeywordLength) + u" 个字符。", code_page);
    return std::nullopt;
  }
  std::u16string cleaned = clean ? FiltrationKeyword(keyword.value_or(u"")) : keyword.value_or(u"");
  if (cleaned.empty()) {
    *refusal = SeeOther("/");
    return std::nullopt;
  }
  return cleaned;
}

// Whether the request holds a valid token of `code`: the cookie of the code, or the `t`
// parameter of the aggregation page's address.
bool HoldsToken(const Site& site, const HarvestCoordinator& harvests, const PageRequest& request,
                std::u16string_view code) {
  const WallTime now = site.env().WallNow();
  if (const std::optional<std::string> cookie = request.Cookie(HarvestCookieName(code))) {
    if (harvests.tokens().Verify(*cookie, code, now)) return true;
  }
  const std::optional<std::string> parameter = request.query.GetUtf8(u"t");
  return parameter && harvests.tokens().Verify(*parameter, code, now);
}

HttpResponse NoToken(int code_page) {
  return MessagePage(403, u"无法显示", u"这个页面只显示本站为你开始的搜索。请重新搜索。",
                     code_page);
}

// The answer to a search the site's limits refuse, with when to come back.
HttpResponse Refused(const SearchStep& step, int code_page) {
  const long long wait = std::max<long long>(1, step.retry_after.count());
  HttpResponse answer =
      step.status == 429
          ? MessagePage(429, u"搜索太频繁",
                        u"从你这里开始的新搜索太多了。请 " + DecimalText(wait) + u" 秒后再试。",
                        code_page)
          : MessagePage(503, u"网站繁忙",
                        u"现在同时进行的搜索太多了。请 " + DecimalText(wait) + u" 秒后再试。",
                        code_page);
  answer.headers.emplace_back("Retry-After", std::to_string(wait));
  return answer;
}

std::string TokenCookie(std::u16string_view code, const std::string& token, seconds lifetime) {
  return HarvestCookieName(code) + "=" + token +
         "; Path=/; Max-Age=" + std::to_string(lifetime.count()) + "; HttpOnly; SameSite=Strict";
}

// The start of a page of `keyword`'s: the site's frame, titled with it.
Html KeywordPageStart(const std::u16string& keyword, int code_page) {
  PageFrame frame;
  frame.title = keyword + u" - Vantiquery";
  frame.keyword = keyword;
  return PageStart(frame, code_page);
}

// The way on to the results page with the index file's `item_count` items, under
// `heading`: as the aggregation writes it after a harvest, and as the library's Search
// writes it for a keyword whose results are cached (the same for every search of the
// keyword while they stay fresh, so that it can be kept).
HttpResponse ResultsWay(Site& site, const std::u16string& keyword, size_t item_count,
                        std::u16string_view heading) {
  const int code_page = site.config().site.code_page;
  Html html = KeywordPageStart(keyword, code_page);
  // The results page's address also stands in the page, for the search page that reads
  // this answer instead of loading it.
  html << Markup(u"<section id=\"progress\" class=\"progress\" data-results=\"search.html?keyword=")
       << EnKeyword(keyword) << Markup(u"&amp;tn=") << static_cast<long long>(item_count)
       << Markup(u"\"><h1>") << heading << Markup(u"</h1></section>\n");
  // The same script the library writes, from the one place that builds it.
  html.Raw(ResultsPageScript(EnKeyword(keyword), item_count));
  html << Markup(u"<noscript><p><a href=\"/search.html?keyword=") << EnKeyword(keyword)
       << Markup(u"\">查看结果</a></p></noscript>\n");
  Html scripts;
  scripts << Markup(u"<script src=\"/js/progress.js\" data-state=\"")
          << std::u16string_view(StateName(SearchState::kRedirect)) << Markup(u"\"></script>\n");
  html << PageEnd(scripts);
  return HtmlResponse(200, EncodeForCodePage(html.text(), code_page), code_page);
}

// A harvest that found nothing: which engine failed and why, and a way to try again.
HttpResponse Failed(Site& site, const std::u16string& keyword, const HarvestResult& result,
                    const std::u16string& encoded) {
  const int code_page = site.config().site.code_page;
  bool site_fault = result.site_fault;
  for (const EngineRun& engine : result.engines) {
    site_fault = site_fault || engine.record.outcome == HarvestOutcome::kSiteFault;
  }
  Html html = KeywordPageStart(keyword, code_page);
  html << Markup(
      u"<section class=\"message failed\" role=\"alert\">\n<h1>这次搜索没有得到结果</h1>\n<p>");
  if (site_fault) {
    html << Markup(u"本站出了故障，不是搜索引擎的问题。");
  } else {
    html << Markup(u"没有一个搜索引擎给出结果。");
  }
  html << Markup(u"结果没有保存，下次搜索会重新抓取。</p>\n<ul class=\"engines\">\n");
  for (const EngineRun& engine : result.engines) {
    html << Markup(u"<li><b>") << Utf8ToUtf16(engine.name) << Markup(u"</b>：")
         << FailureText(engine.record) << Markup(u"</li>\n");
  }
  html << Markup(u"</ul>\n<p><a class=\"retry\" href=\"/search.asp?keyword=") << encoded
       << Markup(u"&amp;anew=1\">重新搜索</a></p>\n</section>\n") << PageEnd();
  return HtmlResponse(502, EncodeForCodePage(html.text(), code_page), code_page);
}

// A harvest whose result this host does not have (it ran on another host, or long ago):
// the search page serves what the cache holds now.
HttpResponse SearchAgain(Site& site, const std::u16string& keyword, const std::u16string& encoded) {
  const int code_page = site.config().site.code_page;
  Html html = KeywordPageStart(keyword, code_page);
  html << Markup(u"<section class=\"progress\"><h1>正在读取结果…</h1></section>\n")
       << Markup(u"<script>location.replace('/search.asp?keyword=") << encoded
       << Markup(u"');</script>\n<noscript><p><a href=\"/search.asp?keyword=") << encoded
       << Markup(u"\">查看结果</a></p></noscript>\n") << PageEnd();
  return HtmlResponse(200, EncodeForCodePage(html.text(), code_page), code_page);
}

}  // namespace

namespace {

// The search page of `keyword` for `step`, which is no refusal.
HttpResponse SearchStepPage(Site& site, HarvestCoordinator& harvests, CachedAnswers& answers,
                            const std::u16string& keyword, const SearchStep& step, uint64_t epoch) {
  const int code_page = site.config().site.code_page;
  const std::u16string code = KeywordEncode(keyword);
  if (step.kind == SearchStep::Kind::kResults) {
    HttpResponse way = ResultsWay(site, keyword, step.item_count, u"正在读取结果…");
    if (step.fresh_until) answers.Keep(keyword, code, *step.fresh_until, epoch, way);
    return way;
  }
  if (step.kind == SearchStep::Kind::kStoreBusy) {
    HttpResponse busy =
        MessagePage(503, u"请稍后再试",
                    u"关键词库暂时无法使用。请几秒钟后再试；向网站管理员报告时请提供编号 " +
                        Utf8ToUtf16(step.reference) + u"。",
                    code_page);
    busy.headers.emplace_back("Retry-After", std::to_string(step.retry_after.count()));
    return busy;
  }
  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  PageResponse& response = page->response();
  const std::u16string encoded = page->scripting_context()->server()->URLEncode(keyword);
  const std::string token =
      harvests.tokens().Issue(code, site.env().WallNow() + harvests.token_lifetime());
  PageFrame frame;
  frame.title = u"搜索 " + keyword + u" - Vantiquery";
  frame.keyword = keyword;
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
       << encoded << Markup(u"&amp;t=") << Utf8ToUtf16(token) << Markup(u"\" data-limit=\"")
       << site.config().site.harvest_seconds << Markup(u"\">\n<h1>正在搜索 <q>") << keyword
       << Markup(
              u"</q></h1>\n<div class=\"bar\" role=\"progressbar\" aria-label=\"搜索进度\" "
              u"aria-valuemin=\"0\" aria-valuemax=\"")
       << static_cast<long long>(site.engine_count())
       << Markup(
              u"\" aria-valuenow=\"0\"><div class=\"fill\"></div></div>\n"
              u"<p class=\"count\" aria-live=\"polite\"><span class=\"done\">0</span> / <span "
              u"class=\"total\">0"
              u"</span> 个搜索引擎已完成</p>\n<noscript><p><a href=\"/polymerizer.asp?keyword=")
       << encoded << Markup(u"&amp;t=") << Utf8ToUtf16(token)
       << Markup(u"\">查看结果</a></p></noscript>\n</section>\n");
  response.Write(html.text());

  SearchState state = SearchState::kHarvest;
  Html scripts;
  switch (step.kind) {
    case SearchStep::Kind::kHarvest:
      // The harvest frames the library's Search writes when it harvests.
      CallDownloadPage(site, *page, keyword);
      break;
    case SearchStep::Kind::kHarvestAnew:
      // As the library's Search sends the browser back to harvest anew.
      response.Write(HarvestAnewScript(encoded));
      state = SearchState::kAnew;
      break;
    default:
      // The store cannot be opened: the library's fixed message; why goes to the log.
      response.Write(StoreFailureMessage());
      scripts << Markup(u"<p class=\"reference\">向网站管理员报告时请提供编号 ")
              << Utf8ToUtf16(step.reference) << Markup(u"。</p>\n");
      state = SearchState::kStopped;
      break;
  }
  scripts << Markup(u"<script src=\"/js/progress.js\" data-state=\"")
          << std::u16string_view(StateName(state)) << Markup(u"\"></script>\n");
  std::string bytes = response.bytes();
  bytes += EncodeForCodePage(PageEnd(scripts).text(), code_page);
  HttpResponse answer =
      HtmlResponse(state == SearchState::kStopped ? 503 : 200, std::move(bytes), code_page);
  if (state == SearchState::kHarvest) {
    answer.headers.emplace_back("Set-Cookie", TokenCookie(code, token, harvests.token_lifetime()));
  }
  return answer;
}

// The answer to `step`: a refusal, the page that waits where it may, or the search page.
HttpResponse SearchAnswer(Site& site, HarvestCoordinator& harvests, CachedAnswers& answers,
                          const std::u16string& keyword, const SearchStep& step, uint64_t epoch) {
  switch (step.kind) {
    case SearchStep::Kind::kRefused:
      return Refused(step, site.config().site.code_page);
    case SearchStep::Kind::kMustWait: {
      HttpResponse later;
      later.continue_where_it_may_wait = [&site, &harvests, &answers, keyword, resume = step.resume,
                                          epoch] {
        return SearchAnswer(site, harvests, answers, keyword, resume(), epoch);
      };
      return later;
    }
    default:
      return SearchStepPage(site, harvests, answers, keyword, step, epoch);
  }
}

}  // namespace

HttpResponse SearchPage(Site& site, HarvestCoordinator& harvests, CachedAnswers& answers,
                        const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  HttpResponse refusal;
  const std::optional<std::u16string> keyword = RequestedKeyword(request, code_page, &refusal);
  if (!keyword) return refusal;
  const std::u16string anew = request.query.Get(u"anew").value_or(u"0");
  const std::optional<double> anew_number = ParseNumber(anew);
  if (!anew_number) return MessagePage(400, u"请求有误", u"参数 anew 应为数字。", code_page);
  // A keyword whose results were found cached a moment ago is answered from memory.
  if (*anew_number == 0) {
    if (std::optional<HttpResponse> kept = answers.Take(*keyword)) return std::move(*kept);
  }
  const uint64_t epoch = answers.Epoch();
  const SearchQuestion question{*keyword, *anew_number != 0,
                                ClientAddress(request.http, site.config().harvest.trusted_proxies),
                                request.http.may_wait};
  return SearchAnswer(site, harvests, answers, *keyword, TakeSearchStep(site, harvests, question),
                      epoch);
}

HttpResponse DownloadPage(Site& site, HarvestCoordinator& harvests, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  const std::optional<std::u16string> id = request.query.Get(u"id");
  const std::optional<std::u16string> keyword = request.query.Get(u"keyword");
  // Not a number, or past the engines: no engine.
  const size_t engine = id ? ParseDecimal(*id, site.engine_count()).value_or(0) : 0;
  if (engine == 0 || engine > site.engine_count() || !keyword ||
      keyword->size() > kMaxKeywordLength) {
    return MessagePage(400, u"请求有误", u"没有这个搜索引擎。", code_page);
  }
  const std::u16string code = KeywordEncode(*keyword);
  if (!HoldsToken(site, harvests, request, code)) return NoToken(code_page);

  // The frame reports the server's harvest: what the engine did in it, once it is known.
  std::string outcome = "elsewhere";
  int items = 0;
  const std::shared_ptr<Harvest> harvest = harvests.Find(code);
  if (harvest != nullptr && harvest->keyword() == *keyword) {
    if (const std::optional<EngineRun> run =
            harvest->WaitForEngine(engine, harvest->deadline() + kEngineMargin)) {
      outcome = OutcomeName(run->record.outcome);
      items = run->record.items;
    } else {
      outcome = "late";
    }
  } else {
    // Harvested on another host of the site: done when its lease is given back.
    harvests.leases().WaitUntilFree(
        code, site.env().SteadyNow() + seconds(site.config().site.harvest_seconds) + kEngineMargin);
  }
  // The frame tells the search page it is done; the page counts the frames.
  Html html;
  html << Markup(u"<!DOCTYPE html>\n<html><head><meta charset=\"")
       << Utf8ToUtf16(CharsetLabel(code_page))
       << Markup(u"\"></head><body><script>parent.postMessage({vq:'harvested',id:")
       << static_cast<long long>(engine) << Markup(u",items:") << items << Markup(u",outcome:'")
       << Utf8ToUtf16(outcome) << Markup(u"'},location.origin);</script></body></html>\n");
  return HtmlResponse(200, EncodeForCodePage(html.text(), code_page), code_page);
}

HttpResponse AggregatePage(Site& site, HarvestCoordinator& harvests, const PageRequest& request) {
  const int code_page = site.config().site.code_page;
  HttpResponse refusal;
  // The search page's keyword, cleaned there; its token is of that keyword's code.
  const std::optional<std::u16string> keyword =
      RequestedKeyword(request, code_page, &refusal, /*clean=*/false);
  if (!keyword) return refusal;
  const std::u16string code = KeywordEncode(*keyword);
  if (!HoldsToken(site, harvests, request, code)) return NoToken(code_page);
  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  const std::u16string encoded = page->scripting_context()->server()->URLEncode(*keyword);

  const std::shared_ptr<Harvest> harvest = harvests.Find(code);
  if (harvest != nullptr && harvest->keyword() == *keyword) {
    const std::optional<HarvestResult> result =
        harvest->WaitForResult(harvest->deadline() + kResultMargin);
    if (result) {
      switch (result->kind) {
        case HarvestResult::Kind::kCached:
        case HarvestResult::Kind::kPartial:
        case HarvestResult::Kind::kKeptEarlier:
          return ResultsWay(site, *keyword, result->item_count, u"正在合并结果…");
        case HarvestResult::Kind::kFailed:
          return Failed(site, *keyword, *result, encoded);
        case HarvestResult::Kind::kNotStarted:
          break;
      }
    }
  } else {
    harvests.leases().WaitUntilFree(
        code, site.env().SteadyNow() + seconds(site.config().site.harvest_seconds) + kResultMargin);
  }
  return SearchAgain(site, *keyword, encoded);
}

}  // namespace vantiquery
