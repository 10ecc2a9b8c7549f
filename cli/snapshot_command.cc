#include "cli/snapshot_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <vector>

#include "cli/terminal_text.h"
#include "host/site/application_store.h"
#include "host/site/class_registry_setup.h"
#include "host/site/site_page.h"
#include "src/frame/component.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"
#include "src/snapshot/browse.h"

namespace vantiquery {
namespace {

ScriptValue Invoke(Component& browse, std::u16string_view method, std::vector<ScriptValue> args) {
  return browse.InvokeByName(method, args);
}

}  // namespace

CLI::App* AddSnapshotCommand(CLI::App& app, SnapshotOptions& options) {
  CLI::App* command = app.add_subcommand(
      "snapshot", "show an outside page as the site's snapshot does (snapshot --help)");
  command->footer(
      "Shows an outside page as the site's snapshot does: its text with the line\n"
      "structure of its source and the words of W marked.");
  // Set before the options are added, because CLI11 copies the defaults into an option when it is
  // created. Without it, a repeated `--charset` would be a parse error.
  command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // The options hold UTF-16, as the library's calls take it; the words are UTF-8.
  const auto utf16 = [](std::u16string& target) {
    // `target` refers to the field of the caller's options, not to a local, so the callback still
    // works after `utf16` has returned.
    return [&target](const std::string& word) { target = Utf8ToUtf16(word); };
  };
  command->add_option_function<std::string>("URL", utf16(options.url), "the page's address")
      ->required();
  command
      ->add_option_function<std::string>("--keyword", utf16(options.keyword),
                                         "the search words, separated by spaces")
      ->type_name("W");
  command
      ->add_option_function<std::string>(
          "--charset", utf16(options.charset),
          "the character set when neither the response nor the page names one (default utf-8)")
      ->type_name("C");
  command->add_flag("--html", options.html,
                    "print the snapshot's HTML instead of text for a terminal");
  return command;
}

int RunSnapshot(const SnapshotOptions& options, std::shared_ptr<const ClassRegistry> registry,
                std::ostream& out, std::ostream& err, bool color) {
  // Declared outside the try block, so that it outlives the browse object that is given its
  // context.
  Page page(PageSettings{".", "", kCodePageUtf8}, registry, std::make_shared<ApplicationStore>());
  try {
    // The cast gives null both when Create returns null and when the object is not a Component.
    auto browse = std::dynamic_pointer_cast<Component>(registry->Create(u"Vantiquery.Browse"));
    if (browse == nullptr) {
      err << "vantiquery snapshot: Vantiquery.Browse is not a class of the library\n";
      return 1;
    }
    // Must come before the calls below: Browse writes its text into the response of the page given
    // here.
    browse->OnStartPage(page.ScriptingContextValue());
    if (options.html) {
      Invoke(
          *browse, u"Browse",
          {ScriptValue(options.keyword), ScriptValue(options.url), ScriptValue(options.charset)});
      // Here the failure message goes to `out`, and the status comes from comparing the whole
      // response with it.
      out << Utf16ToUtf8(page.response().text()) << "\n";
      // Browse writes the marked text, or its fixed message when there is none.
      return page.response().text() == kSnapshotFailedMessage ? 1 : 0;
    }
    // The fetched value is passed on untested; the empty text checked below is the sign of
    // failure. The keyword plays no part until TerminalText.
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

int RunSnapshotCommand(const SnapshotOptions& options) {
  // The snapshot reads no dictionary: the system folder is never looked at.
  RegistrySetup setup;
  setup.system_folder = "/nonexistent";
  return RunSnapshot(options, MakeClassRegistry(setup), std::cout, std::cerr,
                     ::isatty(STDOUT_FILENO) == 1);
}

}  // namespace vantiquery
