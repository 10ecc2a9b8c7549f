/*
 * Turns one engine table into an EngineConfig, stopping at the first fault with a message that
 * says where it is. ReadEngine first lets a TableReader fill the fields, then checks what a single
 * key's type cannot show: required values, keys that depend on each other, and patterns and
 * selectors that must compile. Routes come last, either the engine's own through ReadRoutes or a
 * copy of the outgoing ones.
 */
#include "host/config/engine_reader.h"

#include <optional>
#include <vector>

#include "host/config/table_reader.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/platform/libxml2_html.h"
#include "src/platform/pcre2_regex.h"

namespace vantiquery {
namespace {

// Whether `pattern` compiles as the harvest compiles it; what is wrong with it otherwise.
std::optional<std::string> PatternFault(const std::string& pattern) {
  // The compiled pattern is thrown away; only whether compiling raises a ScriptError matters here.
  try {
    MakePcre2RegexEngine()->Compile(Utf8ToUtf16(pattern));
  } catch (const ScriptError& error) {
    return error.detail();
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<OutgoingRoute>> ReadRoutes(const std::vector<std::string>& texts,
                                              const std::string& where) {
  if (texts.empty()) return Failure(where + " names no route (\"direct\" is one)");
  std::vector<OutgoingRoute> routes;
  for (const std::string& text : texts) {
    Result<OutgoingRoute> route = ParseOutgoingRoute(text);
    if (!route) return Failure(where + ": " + route.error());
    // Routes are compared by their parsed name, not by the text they were written as, so two
    // spellings that parse to one name count as a duplicate.
    for (const OutgoingRoute& earlier : routes) {
      if (earlier.name == route->name) {
        return Failure(where + ": the route \"" + route->name + "\" is named twice");
      }
    }
    routes.push_back(std::move(*route));
  }
  return routes;
}

Result<EngineConfig> ReadEngine(const toml::table& table, const std::string& file, size_t number,
                                const OutgoingConfig& outgoing) {
  EngineConfig engine;
  std::vector<std::string> route_texts;
  // This prefix also begins the keys of `line_of`: for engine 2, the place of its routes is looked
  // up as "engine 2.routes".
  TableReader reader(file, "engine " + std::to_string(number) + ".");
  reader.Text("name", &engine.name)
      .Text("url", &engine.url)
      .Boolean("keyword_utf8", &engine.keyword_utf8)
      .Text("charset", &engine.charset)
      .Text("header_name", &engine.header_name)
      .Text("header_value", &engine.header_value)
      .Text("error_html", &engine.error_html)
      .Text("item_start", &engine.item_start)
      .Text("item_end", &engine.item_end)
      .Text("url_start", &engine.url_start)
      .Text("url_end", &engine.url_end)
      .Text("url_filtration", &engine.url_filtration)
      .Text("title_start", &engine.title_start)
      .Text("title_end", &engine.title_end)
      .Text("title_filtration", &engine.title_filtration)
      .Text("content_start", &engine.content_start)
      .Text("content_end", &engine.content_end)
      .Text("content_filtration", &engine.content_filtration)
      .Text("item_xpath", &engine.item_xpath)
      .Text("url_xpath", &engine.url_xpath)
      .Text("title_xpath", &engine.title_xpath)
      .Text("content_xpath", &engine.content_xpath)
      .Text("url_resolve", &engine.url_resolve)
      .Boolean("enabled", &engine.enabled)
      .Integer("max_concurrent", &engine.max_concurrent, 1, 1000)
      .Number("max_per_second", &engine.max_per_second)
      .TextList("routes", &route_texts)
      .TextTable("headers", &engine.headers)
      .Boolean("cookies", &engine.cookies)
      .Text("blocked_url", &engine.blocked_url);
  std::map<std::string, std::string> line_of;
  // The chain above only hands over addresses; the table is first seen here. `engine` and
  // `route_texts` therefore hold their defaults until this call, and no check on them may move
  // above it.
  if (Result<void> read = reader.Read(table, &line_of); !read) return Failure(read.error());
  const std::string at = Where(file, table.source());
  const std::string engine_name = "engine " + std::to_string(number);
  const std::string named = engine_name + " (" + engine.name + ")";
  // Uses `engine_name` rather than `named`, which would read "engine 2 ()" when the name is empty.
  if (engine.name.empty()) return Failure(at + ": " + engine_name + " has no name");
  if (engine.url.find("[keyword]") == std::string::npos) {
    return Failure(at + ": the url of " + named + " has no [keyword] for the keyword to go into");
  }
  if (engine.max_per_second <= 0) {
    return Failure(at + ": " + named + " needs a max_per_second above 0");
  }
  // One selector is enough to choose the XPath way. Setting content_xpath alone thus leads to the
  // failure below that asks for the other three, even if markers are given too.
  const bool selectors = !engine.item_xpath.empty() || !engine.url_xpath.empty() ||
                         !engine.title_xpath.empty() || !engine.content_xpath.empty();
  if (!selectors && engine.item_start.empty() && engine.item_end.empty()) {
    return Failure(at + ": " + named +
                   " needs item_start and item_end, or item_xpath, url_xpath and title_xpath");
  }
  // The pairs point at the engine's own strings, so nothing is copied. Both patterns are optional,
  // and an empty one is skipped as not set.
  for (const auto& [key, pattern] :
       {std::pair<const char*, const std::string*>{"url_resolve", &engine.url_resolve},
        {"blocked_url", &engine.blocked_url}}) {
    if (pattern->empty()) continue;
    if (const std::optional<std::string> fault = PatternFault(*pattern)) {
      return Failure(at + ": the " + key + " of " + named + " is not a pattern: " + *fault);
    }
  }
  if (selectors) {
    // content_xpath is left out because it is optional. This comes before the compile check, so a
    // missing selector is reported as missing and not as a bad expression.
    if (engine.item_xpath.empty() || engine.url_xpath.empty() || engine.title_xpath.empty()) {
      return Failure(at + ": " + named + " needs item_xpath, url_xpath and title_xpath together");
    }
    try {
      MakeLibxml2HtmlSelector()->Check(EngineSelectors(engine));
    } catch (const ScriptError& error) {
      return Failure(at + ": " + named + ": " + error.detail());
    }
  }
  for (const auto& [name, value] : engine.headers) {
    // A colon would end the name early, and a line break in the value would start another header
    // line. So "X-Id:" is refused as a name, while spaces inside a value are fine.
    const bool token = !name.empty() && name.find_first_of(" \t\r\n:") == std::string::npos;
    if (!token || value.find_first_of("\r\n") != std::string::npos) {
      return Failure(at + ": the header \"" + name + "\" of " + named +
                     " cannot be sent (a name without spaces or \":\", a value on one line)");
    }
  }
  // Asks whether the key was written, not whether the list is empty: `routes = []` goes to
  // ReadRoutes and fails as naming no route, while leaving the key out takes the outgoing routes.
  if (line_of.contains("engine " + std::to_string(number) + ".routes")) {
    Result<std::vector<OutgoingRoute>> own =
        ReadRoutes(route_texts, line_of["engine " + std::to_string(number) + ".routes"] +
                                    ": the routes of " + named);
    if (!own) return Failure(own.error());
    engine.routes = std::move(*own);
  } else {
    engine.routes = outgoing.routes;
  }
  return engine;
}

}  // namespace vantiquery
