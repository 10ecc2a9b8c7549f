#include "cli/segment_command.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <vector>

#include "host/config/site_config.h"
#include "host/site/application_store.h"
#include "host/site/class_registry_setup.h"
#include "host/site/site_page.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The words of TEXT as one text. A space goes before a word only once the text holds
// something, so an empty first word adds none.
std::string JoinText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The initials of `text`: each unit that has one replaced by it, through the object's
// GetPinYin; a surrogate pair is one character without an initial.
std::u16string Initials(Component& segmentation, std::u16string_view text) {
  std::u16string initials;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      initials.append(text.substr(i++, 2));
      continue;
    }
    std::vector<ScriptValue> args = {ScriptValue(text.substr(i, 1))};
    const ScriptValue initial = segmentation.InvokeByName(u"GetPinYin", args);
    initials += initial.is_empty() ? std::u16string(1, text[i]) : initial.ToText();
  }
  return initials;
}

}  // namespace

CLI::App* AddSegmentCommand(CLI::App& app, SegmentOptions& options) {
  CLI::App* command = app.add_subcommand(
      "segment", "segment a Chinese text with the site's word lists (--pinyin: initials)");
  command->footer(
      "Prints TEXT (its words joined by spaces) with the dictionary words of its Chinese\n"
      "characters set apart by spaces, as Vantiquery.WordSegmentation does for the site in\n"
      "DIR (default: the current folder; word lists in DIR/wordlists unless site.toml says\n"
      "otherwise). With --pinyin, prints the pinyin initial of each character instead (a\n"
      "character without one as itself).");
  command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Once the text has begun every word belongs to it, "--help" and "--pinyin" included.
  command->positionals_at_end();
  command->add_option("--site", options.site, "the site folder (default: the current folder)")
      ->type_name("DIR");
  command->add_flag("--pinyin", options.pinyin, "print the pinyin initial of each character");
  command
      ->add_option_function<std::vector<std::string>>(
          "TEXT",
          [&options](const std::vector<std::string>& words) { options.text = JoinText(words); },
          "the text; its words are joined by single spaces")
      ->required();
  return command;
}

int RunSegment(const SegmentOptions& options, std::ostream& out, std::ostream& err) {
  const Result<SiteConfig> site = LoadSiteConfig(options.site);
  if (!site) {
    err << "vantiquery segment: " << site.error() << "\n";
    return 1;
  }
  const std::shared_ptr<ClassRegistry> registry = MakeClassRegistry(RegistrySetupFor(*site));

  Page page(PageSettings{options.site, "", kCodePageGbk}, registry,
            std::make_shared<ApplicationStore>());
  try {
    // Made through the page's Server, as a page makes it, so it is attached to the page.
    const auto segmentation = std::dynamic_pointer_cast<Component>(
        page.scripting_context()->server()->CreateObject(u"Vantiquery.WordSegmentation"));
    if (segmentation == nullptr) {
      throw MakeError(kCannotCreateObject, "vantiquery segment",
                      "Vantiquery.WordSegmentation is not a class of the library");
    }
    const std::u16string text = Utf8ToUtf16(options.text);
    std::u16string result;
    if (options.pinyin) {
      result = Initials(*segmentation, text);
    } else {
      std::vector<ScriptValue> args = {ScriptValue(text)};
      result = segmentation->InvokeByName(u"WordSegmentation", args).ToText();
    }
    segmentation->OnEndPage();
    out << Utf16ToUtf8(result) << "\n";
  } catch (const ScriptError& error) {
    err << "vantiquery segment: error " << error.number() << ": " << error.description() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vantiquery
