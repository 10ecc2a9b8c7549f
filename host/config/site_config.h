// The site's configuration, read from site.toml in the site folder.
//
// Everything a site owner sets lives in this one file: where the host listens, the site's
// code page and folders, the search engines with their twenty-field profiles, the
// related-keyword source, the word lists, the keyword store, the administrator's password
// hash and the engine health rules. Every key is optional; a missing file gives a site
// with no engines on SQLite. Unknown keys and values of the wrong kind are errors that
// name the file and the line. A secret is never written in the file itself: the
// database password comes from an environment variable or an owner-only file, and the
// administrator's password is stored only as a salted slow hash.
//
//   [site]
//   listen = "127.0.0.1:8080"
//   static_folder = "static"        # the site's pages, styles and scripts (default: the
//                                   # site folder's static/, else the installed ones)
//   code_page = 936                 # the code page query strings are decoded in: 936 or 65001
//   index_folder = "index"          # the keyword index files, inside the site folder
//   update_days = 7.0               # how long a harvest stays fresh
//   source_lists = true             # list the engines that found each address
//   snapshot_charset = "gb2312"     # the snapshot's default character set
//   snapshot_private_destinations = false   # let the snapshot fetch non-public addresses
//   harvest_seconds = 20            # the longest the search page waits for the engines
//   results_per_page = 10           # results on one page (a visitor's preference wins)
//
//   [limits]                        # memory: what one page, and all at once, may take
//   engine_page_bytes = 4194304     # the most of an engine's or a source's page read
//   snapshot_page_bytes = 8388608   # the most of a snapshot's page read
//   receiving_bytes = 134217728     # the pages being received at once, on this host
//   snapshot_markings = 1000        # keyword markings on one snapshot (the rest unmarked)
//
//   [threads]
//   io = 2                          # connections and quick pages
//   waiting = 64                    # pages that wait on the network
//
//   [admin]
//   password_hash = "$argon2id$..."  # written by `vantiquery admin-password`
//   session_minutes = 60
//   secure_cookie = "auto"          # when the session cookie is Secure (sent over https
//                                   # only): "auto" when a trusted proxy (trusted_proxies)
//                                   # says the request came over https; "always"; "never"
//   admin_private_destinations = false   # let the engine and source tests fetch
//                                        # loopback, private and link-local addresses
//
//   [harvest]                       # how many harvests the site runs, and for whom
//   max_in_flight = 8               # harvests at once on this host
//   queue = 32                      # searches that wait for a harvest to start
//   queue_seconds = 10              # the longest such a search waits (then 503)
//   client_per_minute = 20.0        # harvests one client may start a minute (then 429)
//   client_burst = 10               # ... of which at once
//   trusted_proxies = []            # peers whose X-Forwarded-For names the client
//   anew_window_seconds = 10        # an anew search this soon after a harvest is served it
//   partial_fresh_minutes = 10      # how long a harvest most of whose engines failed stays
//                                   # fresh (when it replaces no better result)
//   forget_uncached_days = 30       # a keyword row no harvest ever cached goes this many
//                                   # days after its last search; "off" keeps them all
//
//   [health]
//   failures_before_suspension = 3
//   suspension_seconds = 60         # the first suspension; doubled each time, up to
//   suspension_max_seconds = 3600
//   no_items_alarm = 5              # no items this often in a row, while other engines
//                                   # found some: "the layout may have changed" is shown
//
//   [related]                       # the related-keyword source
//   url = "http://source.example/s?q=[keyword]"
//   charset = "gb2312"
//   keyword_start = "<a class=rel>"
//   keyword_end = "</a>"
//   fresh_days = 7.0                # a keyword's related words are fetched again after this
//
//   [outgoing]                      # how requests to the engines leave the site
//   routes = ["direct"]             # "direct", "bind:ADDRESS" (a local source address), or a
//                                   # proxy "http://[USER:${NAME}@]HOST:PORT" (https, socks5,
//                                   # socks5h too; the password is the environment
//                                   # variable NAME's); an engine's requests take them in turn
//   user_agent = "Mozilla/5.0 (compatible; Vantiquery/1.0)"
//   accept_language = "zh-CN,zh;q=0.9"
//
//   [[engine]]                      # one table per engine, numbered 1, 2, ... in order
//   name = "Example"
//   url = "http://engine.example/s?wd=[keyword]"
//   keyword_utf8 = false            # true: the keyword goes into the address as UTF-8
//   charset = "gbk"
//   header_name = "Referer"         # optional: one extra request header
//   header_value = "http://engine.example/"
//   error_html = "No results"       # optional: a text that marks an error or block page
//   item_start = '<div class="result">'   # patterns
//   item_end = '</div>\s*</div>'
//   url_start = 'href="'            # plain markers and comma-separated filter lists
//   url_end = '"'
//   url_filtration = ""
//   title_start = "<h3>"
//   title_end = "</h3>"
//   title_filtration = ""
//   content_start = "<p>"
//   content_end = "</p>"
//   content_filtration = ""
//   enabled = true
//   max_concurrent = 4              # the engine's fetches at once, across harvests
//   max_per_second = 2.0            # the engine's fetches a second (both: on each route)
//   routes = ["bind:192.0.2.10"]    # optional: the engine's own routes, in place of
//                                   # [outgoing]'s
//   headers = { Referer = "http://engine.example/" }   # optional: headers it is sent,
//                                   # added to the site's (or in place of one of them)
//   cookies = false                 # true: the cookies it sets are kept (per route, in
//                                   # memory) and sent back, as a returning browser does
//   blocked_url = 'verify|captcha'  # optional: a pattern of its verification page's
//                                   # address; a redirect that reaches one is a block
//
//   [database]
//   backend = "sqlite"                   # or "odbc"
//   data_folder = "data"                 # sqlite: relative to the site folder
//   name = "Vantiquery"                  # the database the site's pages name
//   user = "vantiquery"                  # odbc: the login the pages use
//   driver = "PostgreSQL Unicode"        # odbc: the driver's name in odbcinst.ini
//   dialect = "postgres"                 # odbc: "postgres" or "sqlserver"
//   port = "5432"                        # odbc: when the server name has none
//   server = "db.example"                # odbc: the password is sent to this server only
//   password_env = "VANTIQUERY_DB_PASSWORD"
//   password_file = "/etc/vantiquery/db-password"
//
//   [dictionary]
//   folder = "wordlists"                 # the segmentation's word lists (WordListA.vwl ...),
//                                        # relative to the site folder; "" for the lists
//                                        # in system32/Vantilex below the system folder
//
// Thread-safety: values; read once at start.

#ifndef VANTIQUERY_HOST_CONFIG_SITE_CONFIG_H_
#define VANTIQUERY_HOST_CONFIG_SITE_CONFIG_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/outgoing_route.h"
#include "src/frame/html_selector.h"
#include "src/frame/result.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

// When an engine is suspended, and for how long ([health] in site.toml).
struct HealthConfig {
  int failures_before_suspension = 3;
  int suspension_seconds = 60;  // the first suspension; doubled for each that follows
  int suspension_max_seconds = 3600;
  // Harvests in a row whose page parsed to no items while other engines found some, after
  // which the engine's layout is taken to have changed (it is flagged, never suspended).
  int no_items_alarm = 5;
};

// Where the keyword store lives: the embedded SQLite file, or a server through ODBC.
enum class StoreBackend { kSqlite, kOdbc };
// "sqlite", "odbc".
const char* StoreBackendName(StoreBackend backend);

struct DatabaseConfig {
  StoreBackend backend = StoreBackend::kSqlite;
  std::string data_folder = "data";
  std::string name = "Vantiquery";
  std::string user;
  std::string driver;
  SqlDialect dialect = SqlDialect::kPostgres;  // odbc: kPostgres or kSqlServer
  std::string port;                            // odbc: when the pages' server name carries none
  std::string server;  // odbc: the server the password belongs to, as the pages name it
  std::string password_env;
  std::string password_file;
};

// One search engine: the profile fields a harvest is given, but its number (its place in
// the list) and the keyword. Texts are UTF-8.
// How requests to the engines leave the site ([outgoing]).
struct OutgoingConfig {
  std::vector<OutgoingRoute> routes = {OutgoingRoute{}};  // "direct"
  std::string user_agent = "Mozilla/5.0 (compatible; Vantiquery/1.0)";
  std::string accept_language = "zh-CN,zh;q=0.9";
};

struct EngineConfig {
  std::string name;  // SearchEngine
  std::string url;
  bool keyword_utf8 = false;  // KeywordGBToUTF8 = 1
  std::string charset = "gbk";
  std::optional<std::string> header_name;  // none: no extra header
  std::string header_value;
  std::optional<std::string> error_html;  // none: no page is taken for an error page
  std::string item_start;
  std::string item_end;
  std::string url_start;
  std::string url_end;
  std::string url_filtration;
  std::string title_start;
  std::string title_end;
  std::string title_filtration;
  std::string content_start;
  std::string content_end;
  std::string content_filtration;
  // The selector mode: XPath 1.0 expressions that cut the items instead of the item and
  // field markers, used when item_xpath is set (the other three are relative to an item).
  std::string item_xpath;
  std::string url_xpath;
  std::string title_xpath;
  std::string content_xpath;
  // A pattern of the addresses the engine links through (its redirect pages): each item
  // address it matches is resolved to the page it leads to before the results are merged.
  std::string url_resolve;
  bool enabled = true;
  // What the site asks of the engine at most, so that it never looks like an attack.
  int max_concurrent = 4;
  double max_per_second = 2;
  // How its requests leave the site, taken in turn: its own routes, else [outgoing]'s.
  // Never empty once read.
  std::vector<OutgoingRoute> routes;
  // Headers it is sent besides the site's defaults, which one of the same name replaces
  // (the profile's header_name/header_value is sent as ever).
  std::vector<std::pair<std::string, std::string>> headers;
  // Whether the cookies it sets are kept, per route and in memory, and sent back.
  bool cookies = false;
  // A pattern of the addresses of its verification or block page; "" for none.
  std::string blocked_url;
};

// The selector mode's expressions of `engine`, as the harvest takes them (empty when the
// engine cuts its items with markers).
ItemSelectors EngineSelectors(const EngineConfig& engine);

// Where related keywords come from; no url: the site shows none.
struct RelatedSourceConfig {
  std::string url;
  std::string charset = "gbk";
  std::string keyword_start;
  std::string keyword_end;
  double fresh_days = 7;  // 0: a keyword's file, once written, is kept
};

// Where the host listens: an address (IPv4, IPv6, or a name) and a port.
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 8080;
};
// "127.0.0.1:8080" or "[::1]:8080" read; nothing when it is not an address, ":" and a port
// from 0 to 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);
// Its text, as it is read: "127.0.0.1:8080", "[::1]:8080".
std::string ListenText(const ListenAddress& listen);

struct SiteSettings {
  ListenAddress listen;
  // The site's own pages, styles and scripts; "": the site folder's static/, else the
  // installed ones, else the source tree's (FindStaticFolder).
  std::string static_folder;
  int code_page = 936;
  std::string index_folder = "index";
  double update_days = 7;
  bool source_lists = true;
  std::string snapshot_charset = "gb2312";
  bool snapshot_private_destinations = false;
  int harvest_seconds = 20;
  int results_per_page = 10;
};

// A page larger than its cap fails as a fetch; a fetch that would take the host past
// receiving_bytes fails as the site's own fault (out of memory), never an engine's.
struct LimitsConfig {
  int engine_page_bytes = 4 << 20;
  int snapshot_page_bytes = 8 << 20;
  int receiving_bytes = 128 << 20;
  int snapshot_markings = 1000;
};

struct HarvestConfig {
  int max_in_flight = 8;
  int queue = 32;
  int queue_seconds = 10;
  double client_per_minute = 20;
  int client_burst = 10;
  std::vector<std::string> trusted_proxies;
  int anew_window_seconds = 10;
  int partial_fresh_minutes = 10;
  // A keyword no harvest cached is forgotten this long after its last search; nothing
  // ("off"): every keyword row is kept.
  std::optional<double> forget_uncached_days = 30;
};

struct ThreadConfig {
  int io = 2;
  int waiting = 64;
};

// When the admin session cookie carries Secure.
enum class SecureCookie {
  kAuto,    // when a trusted proxy's X-Forwarded-Proto says https
  kAlways,  // always: the site is reached over https only
  kNever,
};

struct AdminConfig {
  std::string password_hash;  // empty: the admin pages refuse to serve
  int session_minutes = 60;
  SecureCookie secure_cookie = SecureCookie::kAuto;
  // Whether the engine and source tests may fetch non-public addresses.
  bool admin_private_destinations = false;
};

struct DictionaryConfig {
  // The word lists (WordListA.vwl ...), relative to the site folder; "" reads them from
  // system32/Vantilex below the system folder instead.
  std::string folder = "wordlists";
};

struct SiteConfig {
  std::string site_folder;  // absolute or as given
  SiteSettings site;
  ThreadConfig threads;
  LimitsConfig limits;
  HarvestConfig harvest;
  AdminConfig admin;
  HealthConfig health;
  RelatedSourceConfig related;
  DictionaryConfig dictionary;
  OutgoingConfig outgoing;
  std::vector<EngineConfig> engines;
  DatabaseConfig database;
};

// The configuration of the site in `site_folder`: the file `config_file` names, or the site
// folder's site.toml when `config_file` is empty. A missing site.toml gives the defaults; a
// missing `config_file` is an error, since a file named on purpose must be read. Fails
// with a message naming the file, the line and the key when the file cannot be read or
// holds a value of the wrong kind.
Result<SiteConfig> LoadSiteConfig(const std::string& site_folder,
                                  const std::string& config_file = "");

// The configuration of the site in `site_folder` from `text`, the content of a site.toml;
// `file` names it in messages.
Result<SiteConfig> ReadSiteConfig(const std::string& site_folder, std::string_view text,
                                  const std::string& file);

// The file that configures the site in `site_folder`: `config_file` when one is named,
// else the folder's site.toml.
std::string SiteConfigPath(const std::string& site_folder, const std::string& config_file = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_CONFIG_SITE_CONFIG_H_
