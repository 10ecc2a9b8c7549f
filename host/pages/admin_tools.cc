// The administrator's tools: the engine test, the related-keyword source test and the
// engines' statistics.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/encoding/code_pages.h"
#include "host/engines/engine_health.h"
#include "host/library/library_calls.h"
#include "host/pages/admin_gate.h"
#include "host/pages/admin_pages.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/pages/stats_pages.h"
#include "host/server/time_format.h"
#include "src/fetch/page_fetch.h"
#include "src/frame/script_error.h"
#include "src/frame/script_value.h"
#include "src/frame/text.h"
#include "src/harvest/engine_harvest.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/pcre2_regex.h"

namespace vantiquery {
namespace {

// The profile fields of the engine test form, in the order EngineTest takes them after
// ID and Keyword, with the labels the form shows.
struct ProfileField {
  std::u16string_view name;
  std::u16string_view label;
};
constexpr ProfileField kProfileFields[] = {
    {u"SearchEngine", u"引擎名称"},
    {u"Url", u"搜索地址（[keyword] 处放关键词）"},
    {u"KeywordGBToUTF8", u"关键词按 UTF-8 编码（1 是，0 否）"},
    {u"Charset", u"网页字符集"},
    {u"HeaderName", u"附加请求头名称（空：不发送）"},
    {u"HeaderValue", u"附加请求头的值"},
    {u"ErrorHtml", u"出错页特征文字（空：不检查）"},
    {u"ItemStart", u"条目开始（正则）"},
    {u"ItemEnd", u"条目结束（正则）"},
    {u"UrlStart", u"网址开始"},
    {u"UrlEnd", u"网址结束"},
    {u"UrlFiltration", u"网址过滤词"},
    {u"TitleStart", u"标题开始"},
    {u"TitleEnd", u"标题结束"},
    {u"TitleFiltration", u"标题过滤词"},
    {u"ContentStart", u"摘要开始"},
    {u"ContentEnd", u"摘要结束"},
    {u"ContentFiltration", u"摘要过滤词"},
    {u"ItemXPath", u"条目选择器（XPath；填写后代替上面的条目、网址、标题、摘要标记）"},
    {u"UrlXPath", u"网址选择器（相对于条目）"},
    {u"TitleXPath", u"标题选择器（相对于条目）"},
    {u"ContentXPath", u"摘要选择器（相对于条目，可空）"},
};
// The first fields are the profile EngineTest takes; the selectors follow them.
constexpr size_t kMarkerProfileFields = 18;

// The selectors of the form's values.
ItemSelectors FormSelectors(const std::vector<std::u16string>& values) {
  return ItemSelectors{values.at(kMarkerProfileFields), values.at(kMarkerProfileFields + 1),
                       values.at(kMarkerProfileFields + 2), values.at(kMarkerProfileFields + 3)};
}

constexpr ProfileField kSourceFields[] = {
    {u"Url", u"来源地址（[keyword] 处放关键词）"},
    {u"Charset", u"网页字符集"},
    {u"KeywordStart", u"关键词之前的文字（正则）"},
    {u"KeywordEnd", u"关键词之后的文字（正则）"},
};

std::u16string Text(const std::string& utf8) { return Utf8ToUtf16(utf8); }

// The items the marker findings look at, as many as a harvest takes.
constexpr size_t kMostItemsTried = 50;

std::u16string Field(const PageRequest& request, std::u16string_view name) {
  return request.form.Get(name).value_or(request.query.Get(name).value_or(u""));
}

Html FormFields(std::span<const ProfileField> fields, const std::vector<std::u16string>& values) {
  Html html;
  for (size_t i = 0; i < fields.size(); ++i) {
    html << Markup(u"<label>") << fields[i].label << Markup(u" <input name=\"") << fields[i].name
         << Markup(u"\" value=\"") << values[i] << Markup(u"\"></label>\n");
  }
  return html;
}

// What distinguishes the two test pages: each is a form of fields under a keyword, and on
// POST the library's test method run on what the form holds, its output above the form.
struct ToolPage {
  std::u16string_view title;
  std::u16string_view action;
  Html chooser;  // between the heading and the form
  std::span<const ProfileField> fields;
  std::u16string_view results_heading;
  std::u16string_view results_class;  // "items", "words"
  std::u16string_view nothing_found;
  // Runs the test on `page` with the keyword and the form's values.
  std::function<void(Page& page, const std::u16string& keyword,
                     const std::vector<std::u16string>& values)>
      run;
  // What the form's markers find on the page the test fetched (the last fetch); none
  // for a test that has no such markers.
  std::function<Html(Page& page, const std::u16string& keyword,
                     const std::vector<std::u16string>& values, const HttpExchange& fetched)>
      markers;
};

// The test's form, holding `keyword` and `values`.
Html ToolForm(const AdminSession& session, const ToolPage& tool, const std::u16string& keyword,
              const std::vector<std::u16string>& values, int code_page) {
  Html html;
  html << Markup(u"<form method=\"post\" action=\"") << tool.action
       << Markup(u"\" accept-charset=\"") << Text(CharsetLabel(code_page))
       << Markup(u"\">\n<input type=\"hidden\" name=\"token\" value=\"") << Text(session.form_token)
       << Markup(u"\">\n<label>关键词 <input name=\"Keyword\" value=\"") << keyword
       << Markup(u"\" required></label>\n") << FormFields(tool.fields, values)
       << Markup(u"<button type=\"submit\">测试</button>\n</form>\n");
  return html;
}

// What each fetch of a test gave: address, status or error, time, size and type.
Html FetchFacts(const std::vector<HttpExchange>& exchanges) {
  Html html;
  if (exchanges.empty()) return html;
  html << Markup(
      u"<table class=\"fetches\">\n<caption>抓取</caption>\n<thead><tr>"
      u"<th scope=\"col\">地址</th><th scope=\"col\">结果</th>"
      u"<th scope=\"col\">用时</th><th scope=\"col\">大小</th>"
      u"<th scope=\"col\">类型</th></tr></thead>\n<tbody>\n");
  for (const HttpExchange& exchange : exchanges) {
    html << Markup(u"<tr><td class=\"url\">") << exchange.url << Markup(u"</td><td>");
    if (exchange.status) {
      html << Markup(u"HTTP ") << static_cast<long long>(*exchange.status);
    } else {
      html << Markup(u"<span class=\"error\">失败：") << Text(exchange.error) << Markup(u"</span>");
    }
    html << Markup(u"</td><td>") << static_cast<long long>(exchange.duration.count())
         << Markup(u" ms</td><td>") << static_cast<long long>(exchange.bytes)
         << Markup(u" 字节</td><td>") << exchange.content_type << Markup(u"</td></tr>\n");
  }
  html << Markup(u"</tbody>\n</table>\n");
  return html;
}

HttpResponse RenderTool(Site& site, const AdminSession& session, const ToolPage& tool,
                        const std::u16string& keyword, const std::vector<std::u16string>& values,
                        bool run) {
  const int code_page = site.config().site.code_page;
  Html html = AdminStart(tool.title, code_page);
  html << AdminNav(session) << Markup(u"<section class=\"admin-tool\">\n<h1>") << tool.title
       << Markup(u"</h1>\n") << tool.chooser;
  const Html form = ToolForm(session, tool, keyword, values, code_page);
  if (!run) return AdminHtml(200, html << form << Markup(u"</section>\n") << PageEnd(), code_page);

  // What the test fetched and the destinations its clients refused (declared before the
  // page that holds the clients).
  std::vector<HttpExchange> exchanges;
  std::vector<std::string> refusals;
  std::unique_ptr<Page> page = site.NewPage(
      PageKind::kAdminTool,
      [&exchanges](const HttpExchange& exchange) { exchanges.push_back(exchange); }, {},
      [&refusals](const std::string& reason) { refusals.push_back(reason); });
  PageResponse& response = page->response();
  // The result comes first, the form after it, holding what was tried.
  html << Markup(u"<section class=\"admin-results\" aria-live=\"polite\">\n<h2>")
       << tool.results_heading << Markup(u"</h2>\n<div class=\"") << tool.results_class
       << Markup(u"\">");
  response.Write(html.text());
  const size_t before = response.text().size();
  std::optional<std::u16string> failure;
  try {
    // The test writes the items it cut (the library's own HTML) into the page.
    tool.run(*page, keyword, values);
  } catch (const ScriptError& error) {
    // A pattern that does not compile, say: said here, with the form kept.
    failure = u"错误 " + DecimalText(error.number()) + u"：" + Utf8ToUtf16(error.description());
  }
  const bool wrote = response.text().size() > before;
  Html end;
  if (failure) end << Markup(u"<p class=\"error\" role=\"alert\">") << *failure << Markup(u"</p>");
  for (const std::string& reason : refusals) {
    end << Markup(u"<p class=\"refused\">没有抓取：目标地址不是公网地址（") << Text(reason)
        << Markup(
               u"）。管理测试只连接公网地址；要测试本机或内网的地址，请在 site.toml 的 "
               u"[admin] 中设置 admin_private_destinations = true，然后重新启动。</p>");
  }
  if (!failure && refusals.empty() && !wrote) {
    end << Markup(u"<p class=\"empty\">") << tool.nothing_found << Markup(u"</p>");
  }
  end << Markup(u"</div>\n") << FetchFacts(exchanges);
  if (tool.markers && !failure && !exchanges.empty() && exchanges.back().status) {
    end << tool.markers(*page, keyword, values, exchanges.back());
  }
  end << Markup(u"</section>\n") << form << Markup(u"</section>\n") << PageEnd();
  response.Write(end.text());
  HttpResponse answer = HtmlResponse(200, response);
  answer.headers.emplace_back("X-Robots-Tag", "noindex");
  return answer;
}

// The form's values: what was posted, or the defaults on the first visit.
std::vector<std::u16string> FormValues(const PageRequest& request,
                                       std::span<const ProfileField> fields,
                                       std::vector<std::u16string> defaults) {
  if (request.http.method != "POST") return defaults;
  std::vector<std::u16string> values;
  for (const ProfileField& field : fields) values.push_back(Field(request, field.name));
  return values;
}

std::u16string FormKeyword(const PageRequest& request) {
  std::u16string keyword = Field(request, u"Keyword");
  return keyword.empty() && request.http.method != "POST" ? std::u16string(u"软件") : keyword;
}

// The profile values of the form as EngineTest takes them: an empty header name or error
// text means none, as in the configuration.
std::vector<ScriptValue> ProfileValues(const std::vector<std::u16string>& values) {
  std::vector<ScriptValue> profile;
  for (size_t i = 0; i < kMarkerProfileFields; ++i) {
    const bool empty_means_none =
        kProfileFields[i].name == u"HeaderName" || kProfileFields[i].name == u"ErrorHtml";
    profile.push_back(empty_means_none && values[i].empty() ? ScriptValue::Null()
                                                            : ScriptValue(values[i]));
  }
  return profile;
}

// What the selectors gave on the fetched page, field by field and item by item, before
// the filters and the cleaning: what an operator needs to see while writing them.
Html SelectorFindings(std::u16string_view page, const ItemSelectors& selectors) {
  Html rows;
  size_t items = 0;
  MakeLibxml2HtmlSelector()->ForEachItem(page, selectors, [&](const SelectedItem& item) {
    ++items;
    rows << Markup(u"<tr><th scope=\"row\">") << static_cast<long long>(items)
         << Markup(u"</th><td class=\"url\">") << item.url << Markup(u"</td><td>") << item.title
         << Markup(u"</td><td>") << item.content << Markup(u"</td></tr>\n");
    return items < kMostItemsTried;
  });
  Html html;
  html << Markup(u"<table class=\"selectors\">\n<caption>选择器：条目选择器选中 ")
       << static_cast<long long>(items) << Markup(u" 个条目")
       << (items >= kMostItemsTried ? u"（只看前 50 个）" : u"")
       << Markup(
              u"，各字段选出的文字（过滤和清理之前）</caption>\n<thead><tr><th scope=\"col\">#</th>"
              u"<th scope=\"col\">网址</th><th scope=\"col\">标题</th>"
              u"<th scope=\"col\">摘要</th></tr></thead>\n<tbody>\n")
       << rows << Markup(u"</tbody>\n</table>\n");
  return html;
}

// For each of the engine's markers, what it found on the fetched page: the items the item
// markers match, in how many of them each field was cut, and whether the error text is
// there.
Html EngineMarkers(Page& page, const std::u16string& keyword,
                   const std::vector<std::u16string>& values, const HttpExchange& fetched) {
  std::vector<ScriptValue> args = {ScriptValue(0), ScriptValue(keyword)};
  for (ScriptValue& value : ProfileValues(values)) args.push_back(std::move(value));
  const EngineProfile profile(args);
  Html html;
  try {
    const std::u16string text =
        DecodeBody(*page.scripting_context()->server(), fetched.body, profile.charset);
    const ItemSelectors selectors = FormSelectors(values);
    if (!selectors.empty()) return SelectorFindings(text, selectors);
    const std::string where = "engine test";
    const MarkerFindings found =
        FindMarkers(text, *CompileItemPattern(*MakePcre2RegexEngine(), profile, where), profile,
                    kMostItemsTried, where);
    const auto row = [&html](std::u16string_view what, Html result) {
      html << Markup(u"<tr><th scope=\"row\">") << what << Markup(u"</th><td>") << result
           << Markup(u"</td></tr>\n");
    };
    html << Markup(u"<table class=\"markers\">\n<caption>标记</caption>\n<tbody>\n");
    Html items;
    items << static_cast<long long>(found.items) << Markup(u" 个条目")
          << (found.items >= kMostItemsTried ? u"（只看前 50 个）" : u"");
    row(u"条目开始、条目结束", std::move(items));
    for (const auto& [what, count] :
         {std::pair<std::u16string_view, size_t>{u"网址开始、网址结束", found.urls},
          {u"标题开始、标题结束", found.titles},
          {u"摘要开始、摘要结束", found.contents}}) {
      Html cut;
      if (found.items == 0) {
        cut << Markup(u"—");
      } else {
        cut << Markup(u"在 ") << static_cast<long long>(count) << Markup(u" / ")
            << static_cast<long long>(found.items) << Markup(u" 个条目中切出");
      }
      row(what, std::move(cut));
    }
    if (!profile.error_html.is_null()) {
      Html error;
      if (text.find(profile.error_html.ToText()) != std::u16string::npos) {
        error << Markup(u"<span class=\"error\">出现在页面中：页面被当作出错页</span>");
      } else {
        error << Markup(u"没有出现");
      }
      row(u"出错页特征文字", std::move(error));
    }
    html << Markup(u"</tbody>\n</table>\n");
  } catch (const ScriptError&) {
    // A charset or a pattern the test itself failed on: said above already.
    return Html();
  }
  return html;
}

HttpResponse EngineTestBody(Site& site, SiteAdmin&, const PageRequest& request,
                            const AdminSession& session) {
  // A configured engine fills the form; any field can then be changed before the run.
  std::vector<std::u16string> defaults(std::size(kProfileFields));
  const std::optional<double> chosen = ParseNumber(request.query.Get(u"engine").value_or(u"1"));
  if (chosen && *chosen >= 1 && *chosen <= static_cast<double>(site.engine_count())) {
    const std::vector<ScriptValue> profile =
        EngineProfileArguments(site.config(), static_cast<size_t>(*chosen), u"");
    for (size_t i = 0; i < kMarkerProfileFields; ++i) {
      defaults[i] = profile[i + 2].is_null() ? u"" : profile[i + 2].ToText();
    }
    const ItemSelectors selectors =
        EngineSelectors(site.config().engines[static_cast<size_t>(*chosen) - 1]);
    defaults[kMarkerProfileFields] = selectors.item;
    defaults[kMarkerProfileFields + 1] = selectors.url;
    defaults[kMarkerProfileFields + 2] = selectors.title;
    defaults[kMarkerProfileFields + 3] = selectors.content;
  }
  ToolPage tool{
      u"引擎测试",
      u"/admin/engine-test",
      Html(),
      kProfileFields,
      u"抓取结果",
      u"items",
      u"没有得到条目：见下面抓取的结果。HTTP 403 或 429 "
      u"是被搜索引擎拒绝；连接失败是地址或网络的问题；"
      u"HTTP 200 而没有条目，是页面被当作出错页，或标记没有切出完整的条目。",
      [](Page& page, const std::u16string& keyword, const std::vector<std::u16string>& values) {
        CallEngineTest(page, keyword, ProfileValues(values), FormSelectors(values));
      },
      EngineMarkers};
  tool.chooser << Markup(u"<p>选择引擎：");
  for (size_t engine = 1; engine <= site.engine_count(); ++engine) {
    tool.chooser << Markup(u"<a href=\"/admin/engine-test?engine=")
                 << static_cast<long long>(engine) << Markup(u"\">")
                 << Text(site.config().engines[engine - 1].name) << Markup(u"</a> ");
  }
  tool.chooser << Markup(u"</p>\n");
  std::u16string keyword = FormKeyword(request);
  if (chosen && *chosen >= 1 && *chosen <= static_cast<double>(site.engine_count())) {
    // An engine whose layout looks changed: said here, with the keyword it last gave
    // nothing for in the form, so that one press shows what the fetch and markers find.
    const EngineFigures figures =
        site.health().Figures(site.env().WallNow()).at(static_cast<size_t>(*chosen) - 1);
    if (figures.layout_changed) {
      tool.chooser << Markup(u"<p class=\"layout\" role=\"status\">版面可能已改变：")
                   << Text(figures.name) << Markup(u" 连续 ")
                   << static_cast<long long>(figures.no_items_in_a_row)
                   << Markup(
                          u" 次没有条目，而别的引擎有。表中已填好它最近一次没有条目的关键词，"
                          u"按“测试”看抓取和标记的结果。</p>\n");
      if (request.http.method != "POST" && Field(request, u"Keyword").empty() &&
          !figures.no_items_keyword.empty()) {
        keyword = Text(figures.no_items_keyword);
      }
    }
  }
  return RenderTool(site, session, tool, keyword,
                    FormValues(request, kProfileFields, std::move(defaults)),
                    request.http.method == "POST");
}

HttpResponse KeywordTestBody(Site& site, SiteAdmin&, const PageRequest& request,
                             const AdminSession& session) {
  const KeywordSourceValues source = SiteKeywordSource(site.config());
  const ToolPage tool{
      u"相关词来源测试",
      u"/admin/keyword-test",
      Html(),
      kSourceFields,
      u"切出的相关词",
      u"words",
      u"没有切出相关词：抓取失败，或标记没有匹配。",
      [](Page& page, const std::u16string& keyword, const std::vector<std::u16string>& values) {
        CallKeywordTest(page, keyword,
                        KeywordSourceValues{values[0], values[1], values[2], values[3]});
      }};
  return RenderTool(
      site, session, tool, FormKeyword(request),
      FormValues(request, kSourceFields,
                 {source.url, source.charset, source.keyword_start, source.keyword_end}),
      request.http.method == "POST");
}

HttpResponse StatsBody(Site& site, SiteAdmin&, const PageRequest&, const AdminSession& session) {
  const int code_page = site.config().site.code_page;
  Html html = AdminStart(u"引擎统计", code_page);
  html << AdminNav(session)
       << EngineStatsSection(site, u"引擎统计", WallClock::now(), StatsReader::kAdministrator)
       << PageEnd();
  return AdminHtml(200, html, code_page);
}

}  // namespace

HttpResponse AdminEngineTestPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, EngineTestBody);
}

HttpResponse AdminKeywordTestPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, KeywordTestBody);
}

HttpResponse AdminStatsPage(Site& site, SiteAdmin& admin, const PageRequest& request) {
  return ThroughAdminGate(site, admin, request, StatsBody);
}

}  // namespace vantiquery
