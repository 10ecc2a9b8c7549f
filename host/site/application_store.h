// ApplicationStore: the site-wide store of named values (the page's Application object).
//
// Values outlive pages and are seen by every later page of the same host process. Names
// ignore ASCII case; an unset name reads as empty.
//
// Thread-safety: safe to use from every page thread at once.

#ifndef VANTIQUERY_HOST_SITE_APPLICATION_STORE_H_
#define VANTIQUERY_HOST_SITE_APPLICATION_STORE_H_

#include <map>
#include <string>
#include <string_view>

#include "src/frame/mutex.h"
#include "src/frame/page_context.h"

namespace vantiquery {

class ApplicationStore : public Application {
 public:
  ScriptValue Get(std::u16string_view name) const override;
  void Set(std::u16string_view name, ScriptValue value) override;
  // Looks at the value in place, without copying it.
  bool IsEmptyText(std::u16string_view name) const override;

 private:
  // Orders names ignoring ASCII case, and finds a name without making a lowered copy.
  struct NameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };

  mutable SharedMutex mutex_;
  std::map<std::u16string, ScriptValue, NameLess> values_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SITE_APPLICATION_STORE_H_
