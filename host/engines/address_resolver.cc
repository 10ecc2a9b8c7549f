#include "host/engines/address_resolver.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "host/store/resolved_table.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// How much of a redirect page is read for the address it names.
constexpr size_t kPageHead = 64 * 1024;

// `reference` made absolute against `base`: an absolute address as it is, one without
// its scheme with the base's, one from the root with the base's origin, any other beside
// the base's last path segment.
std::u16string Absolute(std::u16string_view reference, std::u16string_view base) {
  // An address with a scheme of its own (letters, then ":" before any "/") stands as it is.
  const size_t colon = reference.find(u':');
  if (colon != std::u16string_view::npos && colon > 0 &&
      reference.substr(0, colon).find(u'/') == std::u16string_view::npos &&
      std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char16_t c) {
                    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
                  })) {
    return std::u16string(reference);
  }
  const size_t scheme_end = base.find(u"://");
  if (scheme_end == std::u16string_view::npos) return std::u16string(reference);
  if (reference.starts_with(u"//")) {
    return std::u16string(base.substr(0, scheme_end + 1)) + std::u16string(reference);
  }
  const size_t path = base.find(u'/', scheme_end + 3);
  const std::u16string_view origin = base.substr(0, path);
  if (reference.starts_with(u"/")) return std::u16string(origin) + std::u16string(reference);
  std::u16string_view directory = path == std::u16string_view::npos ? u"/" : base.substr(path);
  directory = directory.substr(0, directory.find_first_of(u"?#"));
  directory = directory.substr(0, directory.rfind(u'/') + 1);
  return std::u16string(origin) + std::u16string(directory) + std::u16string(reference);
}

// The text of a quoted string that starts at `at` ('…' or "…", a script's "\/" read as
// "/"), or nothing.
std::optional<std::u16string> QuotedAt(std::u16string_view text, size_t at) {
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  if (at >= text.size() || (text[at] != u'"' && text[at] != u'\'')) return std::nullopt;
  const char16_t quote = text[at];
  const size_t end = text.find(quote, at + 1);
  if (end == std::u16string_view::npos) return std::nullopt;
  return ReplaceAll(text.substr(at + 1, end - at - 1), u"\\/", u"/");
}

// The address in the content of a refresh: "5; url='…'" or "0;URL=…".
std::optional<std::u16string> RefreshAddress(std::u16string_view content) {
  const size_t url = AsciiLower(content).find(u"url");
  if (url == std::u16string::npos) return std::nullopt;
  size_t at = url + 3;
  while (at < content.size() && content[at] == u' ') ++at;
  if (at >= content.size() || content[at] != u'=') return std::nullopt;
  ++at;
  while (at < content.size() && content[at] == u' ') ++at;
  if (at < content.size() && (content[at] == u'\'' || content[at] == u'"')) {
    if (std::optional<std::u16string> quoted = QuotedAt(content, at)) return quoted;
    ++at;  // an unclosed quote: the rest
  }
  std::u16string_view rest = content.substr(at);
  while (!rest.empty() && (rest.back() == u' ' || rest.back() == u'\'' || rest.back() == u'"')) {
    rest.remove_suffix(1);
  }
  if (rest.empty()) return std::nullopt;
  return std::u16string(rest);
}

// The value of attribute `name` in a tag's text (lowered in `lowered`), or nothing.
std::optional<std::u16string> AttributeValue(std::u16string_view tag, std::u16string_view lowered,
                                             std::u16string_view name) {
  for (size_t at = lowered.find(name); at != std::u16string_view::npos;
       at = lowered.find(name, at + 1)) {
    size_t after = at + name.size();
    while (after < tag.size() && tag[after] == u' ') ++after;
    if (after >= tag.size() || tag[after] != u'=') continue;
    ++after;
    while (after < tag.size() && tag[after] == u' ') ++after;
    if (std::optional<std::u16string> quoted = QuotedAt(tag, after)) return quoted;
    const size_t end = tag.find_first_of(u" >", after);
    return std::u16string(tag.substr(after, end == std::u16string_view::npos ? end : end - after));
  }
  return std::nullopt;
}

std::optional<std::u16string> MetaRefresh(std::u16string_view page, std::u16string_view lowered) {
  for (size_t at = lowered.find(u"<meta"); at != std::u16string_view::npos;
       at = lowered.find(u"<meta", at + 5)) {
    const size_t end = lowered.find(u'>', at);
    if (end == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view tag = page.substr(at, end - at);
    const std::u16string_view lowered_tag = lowered.substr(at, end - at);
    const std::optional<std::u16string> equiv = AttributeValue(tag, lowered_tag, u"http-equiv");
    if (!equiv || AsciiLower(*equiv) != u"refresh") continue;
    if (const std::optional<std::u16string> content =
            AttributeValue(tag, lowered_tag, u"content")) {
      return RefreshAddress(*content);
    }
  }
  return std::nullopt;
}

std::optional<std::u16string> ScriptLocation(std::u16string_view page,
                                             std::u16string_view lowered) {
  for (size_t at = lowered.find(u"location"); at != std::u16string_view::npos;
       at = lowered.find(u"location", at + 8)) {
    size_t after = at + 8;
    if (lowered.substr(after).starts_with(u".replace(")) {
      if (std::optional<std::u16string> quoted = QuotedAt(page, after + 9)) return quoted;
      continue;
    }
    if (lowered.substr(after).starts_with(u".href")) after += 5;
    while (after < page.size() && page[after] == u' ') ++after;
    if (after >= page.size() || page[after] != u'=' ||
        (after + 1 < page.size() && page[after + 1] == u'=')) {
      continue;
    }
    if (std::optional<std::u16string> quoted = QuotedAt(page, after + 1)) return quoted;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> RedirectTargetInPage(std::u16string_view page,
                                                   std::u16string_view base) {
  const std::u16string lowered = AsciiLower(page);
  std::optional<std::u16string> named = MetaRefresh(page, lowered);
  if (!named) named = ScriptLocation(page, lowered);
  if (!named || named->empty()) return std::nullopt;
  std::u16string target = Absolute(*named, base);
  if (!IsWebAddress(target)) return std::nullopt;
  return target;
}

AddressResolver::AddressResolver(std::chrono::seconds keep_for, size_t capacity)
    : keep_for_(keep_for), capacity_(capacity) {}

std::optional<std::u16string> AddressResolver::Recall(const std::u16string& url,
                                                      Clock::time_point now) {
  MutexLock lock(mutex_);
  const auto found = remembered_.find(url);
  if (found == remembered_.end() || found->second.until <= now) return std::nullopt;
  return found->second.target;
}

void AddressResolver::Remember(const std::u16string& url, const std::u16string& target,
                               Clock::time_point now) {
  MutexLock lock(mutex_);
  if (remembered_.size() >= capacity_) {
    std::erase_if(remembered_, [now](const auto& entry) { return entry.second.until <= now; });
    if (remembered_.size() >= capacity_) remembered_.clear();
  }
  remembered_[url] = Remembered{target, now + keep_for_};
}

void AddressResolver::Resolve(std::vector<std::u16string>& urls, const Regex& pattern,
                              size_t at_once, std::chrono::milliseconds time_limit,
                              const std::function<std::shared_ptr<HttpClient>()>& make_client,
                              const ResolvedStore& store) {
  const Clock::time_point now = Clock::now();
  // The addresses to fetch, each once however often it occurs.
  std::vector<std::u16string> pending;
  for (std::u16string& url : urls) {
    if (!pattern.Finds(url)) continue;
    if (std::optional<std::u16string> target = Recall(url, now)) {
      url = *std::move(target);
    } else if (std::find(pending.begin(), pending.end(), url) == pending.end()) {
      pending.push_back(url);
    }
  }
  // What another host (or this one, before a restart) resolved.
  std::unique_ptr<SqlConnection> opened;
  if (!pending.empty() && store.open) {
    try {
      opened = store.open();
    } catch (const ScriptError&) {
    }
  }
  SqlConnection* connection = opened.get();
  const auto replace = [&urls](const std::u16string& url, const std::u16string& target) {
    for (std::u16string& each : urls) {
      if (each == url) each = target;
    }
  };
  if (connection != nullptr) {
    try {
      std::erase_if(pending, [&](const std::u16string& url) {
        const std::optional<std::u16string> target =
            ResolvedTarget(*connection, url, DateTime{store.now.serial - store.keep_days});
        if (!target) return false;
        Remember(url, *target, now);
        replace(url, *target);
        return true;
      });
    } catch (const ScriptError&) {
      connection = nullptr;
    }
  }
  if (pending.empty()) return;

  std::vector<std::optional<std::u16string>> targets(pending.size());
  const size_t workers = std::max<size_t>(1, std::min(at_once, pending.size()));
  std::vector<std::shared_ptr<HttpClient>> clients;
  for (size_t i = 0; i < workers; ++i) clients.push_back(make_client());
  const int32_t limit_ms = static_cast<int32_t>(time_limit.count());
  std::atomic<size_t> next{0};
  const auto work = [&](HttpClient& client) {
    for (size_t i = next++; i < pending.size(); i = next++) {
      try {
        client.SetTimeouts(limit_ms, limit_ms, limit_ms, limit_ms);
        client.SetTotalTimeout(limit_ms);
        client.Open(u"GET", pending[i], false);
        client.Send();
        const std::u16string landed = client.effective_url();
        const std::string head = client.response_body().substr(0, kPageHead);
        std::optional<std::u16string> target =
            client.status() == kHttpStatusOk
                ? RedirectTargetInPage(Utf8ToUtf16(head), landed.empty() ? pending[i] : landed)
                : std::nullopt;
        if (!target && !landed.empty() && landed != pending[i] && IsWebAddress(landed)) {
          target = landed;  // the HTTP redirects led there
        }
        targets[i] = std::move(target);
      } catch (const std::exception&) {
        // Not resolved: the address keeps its redirect form.
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work, std::ref(*clients[i]));
    work(*clients[0]);
  }
  const Clock::time_point done = Clock::now();
  for (size_t i = 0; i < pending.size(); ++i) {
    if (!targets[i]) continue;
    Remember(pending[i], *targets[i], done);
    replace(pending[i], *targets[i]);
    if (connection == nullptr) continue;
    try {
      RecordResolvedTarget(*connection, pending[i], *targets[i], store.now);
    } catch (const ScriptError&) {
      connection = nullptr;  // the next harvest resolves it again
    }
  }
}

}  // namespace vantiquery
