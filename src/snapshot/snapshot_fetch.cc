#include "src/snapshot/snapshot_fetch.h"

#include "src/fetch/page_fetch.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/snapshot/web_page_charset.h"

namespace vantiquery {
namespace {

constexpr int32_t kHttpStatusNotFound = 404;
constexpr int32_t kFirstServerErrorStatus = 500;

// The name the page's meta tag gives, or empty text. Decoding as "iso-8859-1" maps every
// byte to one unit, so the tag, which is ASCII, is found before the page's real character
// set is known.
std::u16string PageDeclaredCharset(Server& server, std::string_view body,
                                   const ScriptValue& default_charset) {
  try {
    const std::u16string latin = DecodeBody(server, body, ScriptValue(u"iso-8859-1"));
    return WebPageCharset(latin, default_charset.ToText()).value_or(u"");
  } catch (const ScriptError&) {
    // The search is skipped; the default decides.
    return u"";
  }
}

}  // namespace

ScriptValue SnapshotCharset(Server& server, std::u16string_view content_type, std::string_view body,
                            const ScriptValue& default_charset) {
  const std::u16string lowered = AsciiLower(content_type);
  std::u16string name;
  if (lowered.find(u"charset") == std::u16string::npos) {
    name = PageDeclaredCharset(server, body, default_charset);
  } else {
    name = lowered.find(u"none") != std::u16string::npos
               ? PageDeclaredCharset(server, body, default_charset)
               : std::u16string(content_type);
    const size_t equals = name.rfind(u'=');
    if (equals != std::u16string::npos) name.erase(0, equals + 1);
  }
  return name.empty() ? default_charset : ScriptValue(std::move(name));
}

std::optional<std::u16string> FetchSnapshotPage(Server& server, const ScriptValue& url,
                                                const ScriptValue& default_charset) {
  const std::optional<FetchedResponse> response =
      FetchResponse(server, u"GET", url, kSnapshotFetchTimeouts, std::nullopt);
  if (!response || response->status != kHttpStatusOk) return std::nullopt;
  // A response without the header reads as an empty one: the page decides.
  const ScriptValue charset = SnapshotCharset(server, response->content_type.value_or(u""),
                                              response->body, default_charset);
  try {
    return DecodeBody(server, response->body, charset);
  } catch (const ScriptError&) {
    return std::nullopt;
  }
}

std::optional<std::u16string> PageContentType(Server& server, const ScriptValue& url) {
  const std::optional<FetchedResponse> response =
      FetchResponse(server, u"HEAD", url, kPageFetchTimeouts, std::nullopt);
  if (!response || response->status == kHttpStatusNotFound ||
      response->status >= kFirstServerErrorStatus) {
    return std::nullopt;
  }
  return response->content_type.value_or(u"");
}

}  // namespace vantiquery
