/*
 * Carries out the commands that serve a site, search it, try an engine or the related-keyword
 * source, and set the administrator's password. All but the last go through OpenSite, which lays
 * the command line's options over the configuration, starts the demo engines when asked and hands
 * back the site together with their server. The password command works on the configuration and
 * session files without opening a site. Where a throwaway folder is used, it is declared before
 * the opened site, so it is removed only after the site is gone. Failures are told on the error
 * stream and give status 1.
 */
#include "cli/site_commands.h"

#include <malloc.h>
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/terminal_text.h"
#include "host/admin/admin_auth.h"
#include "host/admin/admin_password_file.h"
#include "host/admin/admin_session_file.h"
#include "host/config/site_paths.h"
#include "host/demo/demo_engines.h"
#include "host/harvest/harvest_coordinator.h"
#include "host/library/library_calls.h"
#include "host/pages/api_pages.h"
#include "host/search/search_flow.h"
#include "host/search/site_notice.h"
#include "host/server/http_server.h"
#include "host/server/time_format.h"
#include "host/site/site.h"
#include "host/site_router.h"
#include "src/frame/mutex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// A log written line by line from many threads: a file (appended to), standard error, or
// nowhere.
class LogSink {
 public:
  // An empty target switches the log off and "-" means the fallback stream. stream_ may point at
  // this object's own file_, so a sink has to stay where it was built; its users share it by
  // pointer.
  LogSink(const std::string& target, std::ostream& fallback) : stream_(&fallback) {
    if (target.empty()) {
      stream_ = nullptr;
    } else if (target != "-") {
      file_.open(target, std::ios::app);
      // A file that cannot be opened does not stop the host: its lines go to the fallback stream.
      stream_ = file_ ? &file_ : &fallback;
    }
  }
  void Line(const std::string& line) {
    // The pointer is set in the constructor and not changed afterwards, so it can be tested
    // without the lock; only the stream behind it needs guarding.
    if (stream_ == nullptr) return;
    // Held over the text, the line feed and the flush, so that two threads writing to this sink
    // cannot mix their lines.
    MutexLock lock(mutex_);
    *stream_ << line << '\n' << std::flush;
  }

 private:
  Mutex mutex_;
  std::ofstream file_;  // written through stream_
  std::ostream* stream_ PT_GUARDED_BY(mutex_);
};

std::string Timestamp() { return LocalTimeText(WallClock::now()); }

// A site opened for a command, with the demo engines beside it when asked for.
struct OpenedSite {
  std::shared_ptr<Site> site;
  std::unique_ptr<HttpServer> demo_server;
};

// Whether `options` ask for the demo in a site folder without a configuration of its own:
// the demo's built-in site.toml is served.
bool UsesBuiltInDemo(const SiteOptions& options) {
  std::error_code error;
  // A configuration named with --config rules the built-in one out. The overload with an error
  // code does not throw; a path that cannot be examined counts as absent.
  return options.demo && options.config.empty() &&
         !std::filesystem::exists(SiteConfigPath(options.site), error);
}

// Builds the configuration completely before Site::Open takes it over: first the file or the
// built-in text, then the command line's folder and listen address, then the demo's address. A
// failure at any step is returned as text for the caller to print under its command's name.
Result<OpenedSite> OpenSite(const SiteOptions& options, SiteLog log) {
  OpenedSite opened;
  Result<SiteConfig> loaded =
      UsesBuiltInDemo(options)
          ? ReadSiteConfig(options.site, DemoSiteToml(), "the demo's built-in site.toml")
          : LoadSiteConfig(options.site, options.config);
  if (!loaded) return Failure(loaded.error());
  SiteConfig config = std::move(*loaded);
  // A folder named on the command line is where the user stands; the one in site.toml
  // is the site folder's.
  if (!options.static_folder.empty()) {
    // Made absolute against the current folder, so that it is not taken as relative to the site
    // folder later.
    config.site.static_folder = std::filesystem::absolute(options.static_folder).string();
  }
  if (!options.listen.empty()) {
    const std::optional<ListenAddress> listen = ParseListenAddress(options.listen);
    if (!listen) {
      return Failure("the listen address \"" + options.listen +
                     "\" is not an address, \":\" and a port (\"127.0.0.1:8080\", \"[::1]:8080\")");
    }
    config.site.listen = *listen;
  }
  if (options.demo) {
    // The engines start without an address because the port is not known yet: with port 0 it
    // exists only once the server listens.
    auto engines = std::make_shared<DemoEngines>("");
    HttpServerOptions server_options;
    server_options.address = "127.0.0.1";
    server_options.port = options.demo_port;
    server_options.io_threads = 1;
    server_options.waiting_threads = 16;
    opened.demo_server = std::make_unique<HttpServer>(server_options, engines, nullptr);
    if (const Result<void> listening = opened.demo_server->Start(); !listening) {
      return Failure("the demo engines: " + listening.error());
    }
    // Read back from the running server, so this must follow Start. The same address goes to the
    // engines and into the configuration, which has to happen before the configuration is moved
    // into the site.
    const std::string address = "127.0.0.1:" + std::to_string(opened.demo_server->port());
    engines->set_address(address);
    DemoAddress(config, address);
  }
  Result<std::unique_ptr<Site>> site = Site::Open(std::move(config), std::move(log));
  if (!site) return Failure(site.error());
  opened.site = std::move(*site);
  return opened;
}

// A folder under the system's temporary folder, removed with everything in it at the end
// of its scope; its path is "" when it could not be made.
class ThrowawayFolder {
 public:
  ThrowawayFolder() {
    // mkdtemp replaces the six X's in place, so it needs a writable string; on success that same
    // string holds the folder's path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantiquery-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ThrowawayFolder() {
    // A destructor must not throw, so a failed removal is passed over. The test for an empty path
    // keeps the removal to a folder that was really made.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ThrowawayFolder(const ThrowawayFolder&) = delete;  // one owner removes it
  ThrowawayFolder& operator=(const ThrowawayFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A password typed at the terminal without echo, or a line of standard input.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& out, const char* prompt) {
  // The terminal is handled only when `in` is std::cin itself and standard input is a terminal. A
  // pipe or another stream is read as a plain line, without a prompt.
  const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    out << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo is switched off; line editing, such as erasing a character, goes on working.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  // The outcome is kept rather than acted on at once, so that the terminal gets its echo back even
  // when the input ended.
  const bool read = static_cast<bool>(std::getline(in, password));
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter key was not echoed either, so the line is ended here.
    out << "\n";
  }
  // Input that ends before any character gives no password at all, while an empty line gives "". A
  // last line without a line feed still counts.
  if (!read) return std::nullopt;
  // Drops the carriage return of a line that came with CR LF ends.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  // The signals that stop the host are taken by this thread alone: every thread started
  // from here on inherits the blocked set.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // While blocked, a stop signal stays pending instead of killing the process, so one that arrives
  // during the start is still found by sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A fetched page's buffers (up to a few megabytes each, on any of the waiting threads)
  // are mapped on their own and given back to the system when freed, rather than kept in
  // the threads' heaps: the host's size follows what it holds now, not its worst moment.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);

  // Shared, because the callbacks given to the site and the server keep the sinks alive for as
  // long as they may log.
  auto error_log = std::make_shared<LogSink>(options.error_log, err);
  auto access_log = std::make_shared<LogSink>(options.access_log, err);
  // The demo, asked for where there is no site: a site folder of its own for this run.
  SiteOptions site_options = options.site;
  // Declared before the opened site: locals are destroyed in reverse order, so the folder goes
  // after everything that works in it.
  std::optional<ThrowawayFolder> throwaway;
  // A folder named with --site is used even when it has no site.toml; only the unnamed current
  // folder is replaced by a throwaway one.
  if (!site_options.site_given && UsesBuiltInDemo(site_options)) {
    throwaway.emplace();
    if (throwaway->path().empty()) {
      err << "vantiquery serve: cannot make a throwaway site folder for the demo\n";
      return 1;
    }
    // The new folder has no site.toml either, so OpenSite reaches the same answer and reads the
    // built-in configuration.
    site_options.site = throwaway->path();
    out << "No site.toml here: serving the demo site from " << throwaway->path()
        << ", removed when the host stops" << std::endl;
  }
  Result<OpenedSite> opening = OpenSite(site_options, [error_log](const std::string& line) {
    error_log->Line("[" + Timestamp() + "] " + line);
  });
  if (!opening) {
    err << "vantiquery serve: " << opening.error() << "\n";
    return 1;
  }
  OpenedSite& opened = *opening;
  Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(opened.site);
  if (!router) {
    err << "vantiquery serve: " << router.error() << "\n";
    return 1;
  }
  const SiteConfig& config = opened.site->config();
  const ListenAddress& listen = config.site.listen;
  HttpServerOptions server_options;
  server_options.address = listen.host;
  server_options.port = listen.port;
  server_options.io_threads = config.threads.io;
  server_options.waiting_threads = config.threads.waiting;
  HttpServer server(
      server_options, *router,
      [access_log](const AccessLogEntry& entry) { access_log->Line(FormatCombinedLogLine(entry)); },
      [error_log](std::string_view message) {
        error_log->Line("[" + Timestamp() + "] " + std::string(message));
      });
  if (const Result<void> listening = server.Start(); !listening) {
    err << "vantiquery serve: " << listening.error() << "\n";
    return 1;
  }
  // Shows the port the server really has, which differs from the configured one when that is 0.
  // The demo's port can be read whenever the demo was asked for, since OpenSite then either set
  // its server or failed.
  out << "Vantiquery serves http://" << ListenText(ListenAddress{listen.host, server.port()})
      << "/ (site " << config.site_folder << ", " << config.engines.size() << " engines"
      << (site_options.demo
              ? ", demo engines on 127.0.0.1:" + std::to_string(opened.demo_server->port())
              : std::string())
      << "); Ctrl+C stops it" << std::endl;
  if (config.admin.password_hash.empty()) {
    out << "The admin pages are closed until a password is set: vantiquery admin-password --site "
        << config.site_folder << std::endl;
  }
  int signal_number = 0;
  // This thread sleeps here while the server's threads do the work. The signal is taken as a value
  // and no handler runs, so the orderly stop below is ordinary code.
  sigwait(&stop_signals, &signal_number);
  out << "Stopping (signal " << signal_number << ")" << std::endl;
  // The site's server stops first, while the demo engines it fetches from are still up.
  server.Stop();
  if (opened.demo_server) opened.demo_server->Stop();
  return 0;
}

int RunSearchCommand(const SearchOptions& options, std::ostream& out, std::ostream& err) {
  SiteOptions site = options.site;
  std::optional<ThrowawayFolder> throwaway;
  // Unlike `serve`, a demo search without --site uses a throwaway folder even when the current
  // folder has a site.toml; only the configuration is taken from there.
  if (site.demo && !site.site_given) {
    throwaway.emplace();
    if (throwaway->path().empty()) {
      err << "vantiquery search: cannot make a throwaway site folder for the demo\n";
      return 1;
    }
    // The current folder's site.toml, when there is one; else the demo's own.
    const std::string here = SiteConfigPath(site.site);
    std::error_code error;
    // Must come before the site folder is replaced, because `here` was made from the old one. When
    // no file is found the configuration stays empty, and OpenSite falls back on the built-in
    // demo.
    if (site.config.empty() && std::filesystem::exists(here, error)) site.config = here;
    site.site = throwaway->path();
  }
  // The harvest's threads log too: one line at a time.
  auto log_mutex = std::make_shared<Mutex>();
  Result<OpenedSite> opening = OpenSite(site, [&err, log_mutex](const std::string& line) {
    MutexLock lock(*log_mutex);
    err << "vantiquery search: " << line << "\n";
  });
  if (!opening) {
    err << "vantiquery search: " << opening.error() << "\n";
    return 1;
  }
  OpenedSite& opened = *opening;
  // Checked before the harvest, so that a site with every engine off gets advice on its
  // configuration rather than an empty result.
  if (SiteStandstillAt(*opened.site, opened.site->env().WallNow()) == SiteStandstill::kNoEngineOn) {
    if (opened.demo_server) opened.demo_server->Stop();
    err << "vantiquery search: no engine is switched on in "
        << SiteConfigPath(site.site, site.config)
        << ": describe the search engines in [[engine]] tables with enabled = true\n";
    return 1;
  }
  // Progress lines are for a person watching: they are left out for JSON and when standard error
  // goes to a file or a pipe.
  const bool progress = !options.json && ::isatty(STDERR_FILENO);
  SearchRun run;
  {
    // The inner scope ends the coordinator before the demo engines are stopped.
    HarvestCoordinator harvests(*opened.site);
    run = RunSearch(*opened.site, harvests, Utf8ToUtf16(options.keyword), options.anew, "local",
                    [&](const EngineRun& engine, const std::vector<std::string>& pending) {
                      if (!progress) return;
                      // The same mutex as the site's log callback uses, since both write to `err`;
                      // it is held until the whole line is out.
                      MutexLock lock(*log_mutex);
                      err << "  " << engine.engine << " " << engine.name << ": "
                          << OutcomeName(engine.record.outcome) << ", " << engine.record.items
                          << " items, " << engine.record.duration.count() << " ms";
                      if (!pending.empty()) {
                        err << " (waiting for";
                        for (size_t i = 0; i < pending.size(); ++i) {
                          // Two pending engines a and b are shown as " (waiting for a, b)".
                          err << (i == 0 ? " " : ", ") << pending[i];
                        }
                        err << ")";
                      }
                      err << "\n";
                    });
  }
  if (opened.demo_server) opened.demo_server->Stop();
  if (options.json) {
    // The report is printed for a failed run too; the exit status tells the two apart.
    out << SearchRunJson(run);
    return run.error.empty() ? 0 : 1;
  }
  if (!run.error.empty()) {
    err << "vantiquery search: " << run.error << "\n";
    // Shows how each engine fared, since the run's single error does not say which of them failed
    // or why.
    for (const EngineRun& engine : run.harvests) {
      err << "  " << engine.engine << " " << engine.name << ": "
          << OutcomeName(engine.record.outcome)
          << (engine.record.detail.empty() ? "" : ": " + engine.record.detail) << "\n";
    }
    return 1;
  }
  out << Utf16ToUtf8(run.keyword) << ": " << run.items.size() << " results"
      << (run.from_cache ? " (from the cache)" : "") << "\n";
  for (size_t i = 0; i < run.items.size(); ++i) {
    const IndexItem& item = run.items[i];
    out << "\n"
        << (i + 1) << ". " << TerminalLines(item.title) << "\n   " << TerminalLines(item.url)
        << "\n   " << TerminalLines(item.content) << "\n";
    if (!item.source.empty()) out << "   [" << TerminalLines(item.source) << "]\n";
  }
  return 0;
}

int RunEngineTestCommand(const EngineTestOptions& options, std::ostream& out, std::ostream& err) {
  Result<OpenedSite> opening = OpenSite(options.site, {});
  if (!opening) {
    err << "vantiquery engine-test: " << opening.error() << "\n";
    return 1;
  }
  OpenedSite& opened = *opening;
  Site& site = *opened.site;
  // The lower bound is tested before the cast, which would turn a negative number into a huge one.
  // Engines count from 1, so engine 1 is engines[0] below and 0 has to be refused.
  if (options.engine < 1 || static_cast<size_t>(options.engine) > site.engine_count()) {
    err << "vantiquery engine-test: the site has no engine " << options.engine << " (it has "
        << site.engine_count() << ")\n";
    return 1;
  }
  std::unique_ptr<Page> page = site.NewPage(PageKind::kPlain);
  try {
    std::vector<ScriptValue> profile =
        EngineProfileArguments(site.config(), static_cast<size_t>(options.engine), u"");
    profile.erase(profile.begin(), profile.begin() + 2);  // the test takes its own ID and keyword
    CallEngineTest(*page, Utf8ToUtf16(options.keyword), std::move(profile),
                   EngineSelectors(site.config().engines[options.engine - 1]));
  } catch (const ScriptError& error) {
    // What the test wrote before it failed is still printed, ahead of the error.
    out << TerminalLines(page->response().text());
    err << "error " << error.number() << ": " << error.description() << "\n";
    return 1;
  }
  if (opened.demo_server) opened.demo_server->Stop();
  // The call can end without an exception and yet yield nothing; that counts as a failure, so a
  // script can rely on the exit status.
  if (page->response().text().empty()) {
    err << "vantiquery engine-test: no items (the fetch failed, the page was taken for an error "
           "page, or the markers or selectors cut no complete item)\n";
    return 1;
  }
  out << TerminalLines(page->response().text());
  return 0;
}

int RunKeywordTestCommand(const KeywordTestOptions& options, std::ostream& out, std::ostream& err) {
  Result<OpenedSite> opening = OpenSite(options.site, {});
  if (!opening) {
    err << "vantiquery keyword-test: " << opening.error() << "\n";
    return 1;
  }
  OpenedSite& opened = *opening;
  const RelatedSourceConfig& source = opened.site->config().related;
  if (source.url.empty()) {
    err << "vantiquery keyword-test: the site has no related-keyword source ([related] url)\n";
    return 1;
  }
  std::unique_ptr<Page> page = opened.site->NewPage(PageKind::kPlain);
  try {
    CallKeywordTest(*page, Utf8ToUtf16(options.keyword), SiteKeywordSource(opened.site->config()));
  } catch (const ScriptError& error) {
    err << "error " << error.number() << ": " << error.description() << "\n";
    return 1;
  }
  if (opened.demo_server) opened.demo_server->Stop();
  out << TerminalLines(page->response().text());
  // An empty response gives 1 without a message of its own.
  return page->response().text().empty() ? 1 : 0;
}

int RunAdminPasswordCommand(const SiteOptions& options, std::istream& in, std::ostream& out,
                            std::ostream& err) {
  // Loaded before the prompt, so a broken configuration is reported before anyone types a
  // password.
  const Result<SiteConfig> loaded = LoadSiteConfig(options.site, options.config);
  if (!loaded) {
    err << "vantiquery admin-password: " << loaded.error() << "\n";
    return 1;
  }
  const std::optional<std::string> password = ReadPassword(in, out, "New admin password: ");
  // A missing line and a short one are refused alike; the optional is tested first because size()
  // needs a value.
  if (!password || password->size() < 8) {
    err << "vantiquery admin-password: the password must have at least 8 characters\n";
    return 1;
  }
  // The second entry guards against a typing slip that the hidden input would conceal. Piped input
  // gives the password only once.
  if (&in == &std::cin && ::isatty(STDIN_FILENO)) {
    const std::optional<std::string> again = ReadPassword(in, out, "Once more: ");
    if (!again || *again != *password) {
      err << "vantiquery admin-password: the two passwords differ\n";
      return 1;
    }
  }
  const std::optional<std::string> hash = HashAdminPassword(*password);
  if (!hash) {
    err << "vantiquery admin-password: the password could not be hashed\n";
    return 1;
  }
  // The new hash is stored before any session is ended, so a failed write leaves the sessions as
  // they were.
  if (const Result<void> written = WriteAdminPasswordHash(options.site, *hash, options.config);
      !written) {
    err << "vantiquery admin-password: " << written.error() << "\n";
    return 1;
  }
  // Every session ends on every host at once, those made with the old password included;
  // without a data folder there is no session key, and so no session, yet.
  const std::string data_folder = SitePath(*loaded, loaded->database.data_folder);
  std::error_code ignored;
  if (std::filesystem::is_directory(data_folder, ignored)) {
    AdminSessionFile sessions(AdminSessionFilePath(data_folder));
    // By now the new hash is already in the configuration, so the message says that the password
    // is set although the status is 1.
    if (const Result<void> ended = sessions.EndAll(); !ended) {
      err << "vantiquery admin-password: the password is set, but the admin sessions did not "
             "end: "
          << ended.error() << "\n";
      return 1;
    }
  }
  out << "The admin password is set (as a salted hash in "
      << SiteConfigPath(options.site, options.config)
      << ") and every admin session has ended; restart the host for the new password to take "
         "effect.\n";
  return 0;
}

}  // namespace vantiquery
