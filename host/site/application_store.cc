/*
 * Keeps the values in an ordered map under a shared mutex: Get and IsEmptyText hold it as readers
 * and can run side by side, while Set holds it alone.
 */
#include "host/site/application_store.h"

#include <algorithm>

namespace vantiquery {

// Only A to Z are lowered: "Count" and "COUNT" are one key, as neither sorts before the other, but
// "É" and "é" are two.
bool ApplicationStore::NameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  const auto lower = [](char16_t unit) -> char16_t {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return lower(x) < lower(y); });
}

ScriptValue ApplicationStore::Get(std::u16string_view name) const {
  ReaderMutexLock lock(mutex_);
  const auto found = values_.find(name);
  return found == values_.end() ? ScriptValue() : found->second;
}

bool ApplicationStore::IsEmptyText(std::u16string_view name) const {
  ReaderMutexLock lock(mutex_);
  const auto found = values_.find(name);
  return found == values_.end() || found->second.is_empty_text();
}

// The name is copied only for a new entry; an existing one keeps the spelling it was first set
// with.
void ApplicationStore::Set(std::u16string_view name, ScriptValue value) {
  SharedMutexLock lock(mutex_);
  const auto found = values_.find(name);
  if (found != values_.end()) {
    found->second = std::move(value);
  } else {
    values_.emplace(std::u16string(name), std::move(value));
  }
}

}  // namespace vantiquery
