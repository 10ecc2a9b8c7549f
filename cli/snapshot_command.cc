#include "cli/snapshot_command.h"

#include <unistd.h>

#include <iostream>
#include <vector>

#include "host/site/application_store.h"
#include "host/site/class_registry_setup.h"
#include "host/site/page_context.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/snapshot/browse.h"

namespace vantiquery {
namespace {

constexpr std::string_view kHighlightOn = "\x1b[30;103m";
constexpr std::string_view kHighlightOff = "\x1b[0m";

// The character a reference at `text` (which starts with "&") stands for, and its
// length; nothing for a reference not decoded here.
std::optional<std::pair<char32_t, size_t>> Reference(std::u16string_view text) {
  static constexpr struct {
    std::u16string_view name;
    char32_t c;
  } kNamed[] = {{u"&amp;", u'&'},  {u"&lt;", u'<'},    {u"&gt;", u'>'},
                {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&nbsp;", u' '}};
  for (const auto& named : kNamed) {
    if (text.starts_with(named.name)) return std::pair{named.c, named.name.size()};
  }
  if (!text.starts_with(u"&#")) return std::nullopt;
  const bool hex = text.size() > 2 && (text[2] == u'x' || text[2] == u'X');
  size_t at = hex ? 3 : 2;
  const size_t digits_start = at;
  char32_t value = 0;
  for (; at < text.size() && at - digits_start < 8; ++at) {
    const char16_t unit = text[at];
    if (unit >= u'0' && unit <= u'9') {
      value = value * (hex ? 16 : 10) + (unit - u'0');
    } else if (hex && (unit | 0x20) >= u'a' && (unit | 0x20) <= u'f') {
      value = value * 16 + ((unit | 0x20) - u'a' + 10);
    } else {
      break;
    }
  }
  if (at == digits_start || at >= text.size() || text[at] != u';') return std::nullopt;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{value, at + 1};
}

bool IsTerminalControl(char16_t unit) {
  return (unit < 0x20 && unit != u'\t' && unit != u'\n') || (unit >= 0x7F && unit <= 0x9F);
}

// The words of the keyword, without the empty ones.
std::vector<std::u16string> HighlightWords(std::u16string_view keyword) {
  std::vector<std::u16string> words;
  size_t start = 0;
  while (start <= keyword.size()) {
    size_t end = keyword.find(u' ', start);
    if (end == std::u16string_view::npos) end = keyword.size();
    if (end > start) words.push_back(AsciiLower(keyword.substr(start, end - start)));
    start = end + 1;
  }
  return words;
}

// The length of the longest word at `at`, or 0.
size_t LongestWordAt(std::u16string_view text, size_t at,
                     const std::vector<std::u16string>& words) {
  size_t longest = 0;
  for (const std::u16string& word : words) {
    if (word.size() <= longest || text.size() - at < word.size()) continue;
    if (EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) longest = word.size();
  }
  return longest;
}

ScriptValue Invoke(Component& browse, std::u16string_view method, std::vector<ScriptValue> args) {
  return browse.InvokeByName(method, args);
}

}  // namespace

ParsedSnapshot ParseSnapshotArguments(std::span<const std::string> words) {
  ParsedSnapshot parsed;
  SnapshotOptions options;
  bool have_url = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--html") {
      options.html = true;
    } else if (word == "--keyword" || word == "--charset") {
      if (i + 1 >= words.size()) {
        parsed.error = word + " needs a value";
        return parsed;
      }
      (word == "--keyword" ? options.keyword : options.charset) = Utf8ToUtf16(words[++i]);
    } else if (word.starts_with("--")) {
      parsed.error = "unknown option " + word;
      return parsed;
    } else if (have_url) {
      parsed.error = "more than one address: " + word;
      return parsed;
    } else {
      options.url = Utf8ToUtf16(word);
      have_url = true;
    }
  }
  if (!have_url) {
    parsed.error = "no address given";
    return parsed;
  }
  parsed.options = std::move(options);
  return parsed;
}

std::string TerminalText(std::u16string_view content_text, std::u16string_view keyword,
                         bool color) {
  const std::u16string lines = ReplaceAll(content_text, u"<br>", u"\n");
  std::u16string text;
  text.reserve(lines.size());
  for (size_t at = 0; at < lines.size();) {
    if (lines[at] == u'&') {
      if (const auto reference = Reference(std::u16string_view(lines).substr(at))) {
        if (reference->first > 0xFFFF ||
            !IsTerminalControl(static_cast<char16_t>(reference->first))) {
          AppendUtf16(text, reference->first);
        }
        at += reference->second;
        continue;
      }
    }
    if (!IsTerminalControl(lines[at])) text.push_back(lines[at]);
    ++at;
  }
  if (text.empty() || text.back() != u'\n') text.push_back(u'\n');

  const std::vector<std::u16string> words =
      color ? HighlightWords(keyword) : std::vector<std::u16string>();
  if (words.empty()) return Utf16ToUtf8(text);
  std::string out;
  size_t plain = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = LongestWordAt(text, at, words);
    if (length == 0) {
      ++at;
      continue;
    }
    out += Utf16ToUtf8(std::u16string_view(text).substr(plain, at - plain));
    out += kHighlightOn;
    out += Utf16ToUtf8(std::u16string_view(text).substr(at, length));
    out += kHighlightOff;
    at += length;
    plain = at;
  }
  out += Utf16ToUtf8(std::u16string_view(text).substr(plain));
  return out;
}

int RunSnapshot(const SnapshotOptions& options, std::shared_ptr<const ClassRegistry> registry,
                std::ostream& out, std::ostream& err, bool color) {
  Page page(PageSettings{".", "", kCodePageUtf8}, registry, std::make_shared<ApplicationStore>());
  try {
    auto browse = std::dynamic_pointer_cast<Component>(registry->Create(u"Vantiquery.Browse"));
    if (browse == nullptr) {
      err << "vantiquery snapshot: Vantiquery.Browse is not a class of the library\n";
      return 1;
    }
    browse->OnStartPage(page.ScriptingContextValue());
    if (options.html) {
      Invoke(
          *browse, u"Browse",
          {ScriptValue(options.keyword), ScriptValue(options.url), ScriptValue(options.charset)});
      out << Utf16ToUtf8(page.response().text()) << "\n";
      // Browse writes the marked text, or its fixed message when there is none.
      return page.response().text() == kSnapshotFailedMessage ? 1 : 0;
    }
    const ScriptValue fetched =
        Invoke(*browse, u"GetHTTPPage", {ScriptValue(options.url), ScriptValue(options.charset)});
    const ScriptValue text = Invoke(*browse, u"ContentText", {fetched});
    if (text.is_empty_text()) {
      err << Utf16ToUtf8(kSnapshotFailedMessage) << "\n";
      return 1;
    }
    out << TerminalText(text.text(), options.keyword, color);
    return 0;
  } catch (const ScriptError& error) {
    err << "error " << error.number() << ": " << error.description() << "\n";
    return 1;
  }
}

int SnapshotMain(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      std::cout << SnapshotUsage();
      return 0;
    }
  }
  const ParsedSnapshot parsed = ParseSnapshotArguments(words);
  if (!parsed.options) {
    std::cerr << "vantiquery snapshot: " << parsed.error << "\n" << SnapshotUsage();
    return 2;
  }
  // The snapshot reads no dictionary: the system folder is never looked at.
  RegistrySetup setup;
  setup.system_folder = "/nonexistent";
  return RunSnapshot(*parsed.options, MakeClassRegistry(setup), std::cout, std::cerr,
                     ::isatty(STDOUT_FILENO) == 1);
}

std::string SnapshotUsage() {
  return "usage: vantiquery snapshot URL [--keyword W] [--charset C] [--html]\n"
         "\n"
         "Shows an outside page as the site's snapshot does: its text with the line\n"
         "structure of its source and the words of W marked.\n"
         "\n"
         "  --keyword W   the search words, separated by spaces\n"
         "  --charset C   the character set when neither the response nor the page names\n"
         "                one (default utf-8)\n"
         "  --html        print the snapshot's HTML instead of text for a terminal\n";
}

}  // namespace vantiquery
