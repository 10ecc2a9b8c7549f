// Services: what the components are given at creation, besides the page context.
//
// The services that do not belong to a page: the regular-expression engine (pure text
// routines use it on objects that are not attached), the clock (the keyword store dates
// its rows in the server's local time), the site's SQL store and where the site keeps the
// segmentation's word lists. Production gets them from the platform factory
// (src/platform/linux_platform.h) and the site's configuration; tests pass fakes.
//
// Thread-safety: every service here is safe to share between threads.

#ifndef VANTIQUERY_FRAME_SERVICES_H_
#define VANTIQUERY_FRAME_SERVICES_H_

#include <memory>
#include <string>

#include "src/frame/host_services.h"
#include "src/frame/html_selector.h"
#include "src/frame/script_value.h"
#include "src/frame/sql_services.h"

namespace vantiquery {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date and time of the server, to the second.
  virtual DateTime Now() const = 0;
};

struct Services {
  std::shared_ptr<const RegexEngine> regex;
  // XPath over HTML pages, for engine profiles in the selector mode.
  std::shared_ptr<const HtmlSelector> html;
  std::shared_ptr<const Clock> clock;
  // The site's keyword store; nothing when the site has none configured.
  std::shared_ptr<SqlConnector> sql;
  // The folder of the segmentation's word lists (WordListA.vwl ...), a full path. Empty:
  // the lists are read from system32\Vantilex below the file service's Windows folder.
  std::string word_list_folder;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SERVICES_H_
