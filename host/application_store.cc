/*
 * Keeps named script values in a map behind one shared mutex: readers share the lock, a write
 * takes it alone, and names pass through AsciiLower on both sides so the two agree.
 */
#include "host/application_store.h"

#include <mutex>

#include "src/frame/text.h"

namespace vantiquery {

ScriptValue ApplicationStore::Get(std::u16string_view name) const {
  std::shared_lock lock(mutex_);
  const auto found = values_.find(AsciiLower(name));
  return found == values_.end() ? ScriptValue() : found->second;
}

bool ApplicationStore::IsEmptyText(std::u16string_view name) const {
  std::shared_lock lock(mutex_);
  const auto found = values_.find(AsciiLower(name));
  // A name that was never set counts as empty text as well.
  return found == values_.end() || found->second.is_empty_text();
}

void ApplicationStore::Set(std::u16string_view name, ScriptValue value) {
  std::unique_lock lock(mutex_);
  values_[AsciiLower(name)] = std::move(value);
}

}  // namespace vantiquery
