// Services: what the components are given at creation, besides the page context.
//
// The services that do not belong to a page: the regular-expression engine (pure text
// routines use it on objects that are not attached), the clock (the keyword store dates
// its rows in the server's local time) and the site's SQL store. Production gets them from the
// platform factory (src/platform/linux_platform.h); tests pass fakes.
//
// Thread-safety: every service here is safe to share between threads.

#ifndef VANTIQUERY_FRAME_SERVICES_H_
#define VANTIQUERY_FRAME_SERVICES_H_

#include <memory>

#include "src/frame/host_services.h"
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
  std::shared_ptr<const Clock> clock;
  // The site's keyword store; nothing when the site has none configured.
  std::shared_ptr<SqlConnector> sql;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_SERVICES_H_
