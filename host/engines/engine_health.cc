#include "host/engines/engine_health.h"

#include <algorithm>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "src/frame/text.h"

namespace vantiquery {
namespace {

// The nearest-rank percentile: the smallest value that `percent` % of the values do not
// exceed.
int64_t Percentile(std::vector<int64_t> values, size_t percent) {
  // `values` is a copy because nth_element reorders it, and the ring in State must keep its write
  // order. An engine with no durations yet gives 0.
  if (values.empty()) return 0;
  // Adding 99 rounds the division up: of 4 values, 50 % gives (200 + 99) / 100 = rank 2 and 95 %
  // gives (380 + 99) / 100 = rank 4, so indexes 1 and 3.
  const size_t rank = std::max<size_t>(1, (percent * values.size() + 99) / 100);
  const size_t index = std::min(values.size(), rank) - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

// The engine's own failures to answer: only these, in a row, suspend it.
bool IsFailure(HarvestOutcome outcome) {
  // A block or an error page is not listed: Record suspends on those at once, before it asks here.
  return outcome == HarvestOutcome::kFetchFailed || outcome == HarvestOutcome::kHttpStatus;
}

}  // namespace

uint64_t EngineFailures(const EngineFigures& engine) {
  uint64_t failures = 0;
  // kFault is left out because the harvest failed rather than the engine, and kNoItems because a
  // page did arrive. The list is wider than IsFailure, which serves only the count towards a
  // suspension.
  for (const HarvestOutcome outcome : {HarvestOutcome::kFetchFailed, HarvestOutcome::kHttpStatus,
                                       HarvestOutcome::kBlocked, HarvestOutcome::kErrorPage}) {
    failures += engine.outcomes[static_cast<size_t>(outcome)];
  }
  return failures;
}

EngineHealth::EngineHealth(std::vector<std::string> engine_names, HealthConfig config,
                           std::chrono::system_clock::time_point since,
                           std::vector<std::vector<std::string>> route_names)
    : config_(config), since_(since), engines_(engine_names.size()) {
  for (size_t i = 0; i < engine_names.size(); ++i) {
    State& state = engines_[i];
    state.figures.name = std::move(engine_names[i]);
    std::vector<std::string> routes = i < route_names.size() && !route_names[i].empty()
                                          ? std::move(route_names[i])
                                          : std::vector<std::string>{"direct"};
    for (std::string& route : routes)
      state.figures.routes.push_back(RouteFigures{std::move(route)});
    state.rests_in_a_row.assign(state.figures.routes.size(), 0);
  }
}

void EngineHealth::Record(size_t engine, const HarvestRecord& record,
                          std::chrono::system_clock::time_point now) {
  if (record.outcome == HarvestOutcome::kSiteFault) {
    RecordSiteFault(record.detail, now);
    return;
  }
  MutexLock lock(mutex_);
  if (engine < 1 || engine > engines_.size()) return;
  State& state = engines_[engine - 1];
  EngineFigures& figures = state.figures;
  const size_t route = std::min(record.route.value_or(0), figures.routes.size() - 1);
  figures.outcomes[static_cast<size_t>(record.outcome)]++;
  // Not asked at all: nothing of the engine's own to judge.
  if (record.outcome == HarvestOutcome::kSuspended ||
      record.outcome == HarvestOutcome::kThrottled) {
    return;
  }
  figures.requests++;
  figures.items += static_cast<uint64_t>(std::max(record.items, 0));
  if (record.outcome == HarvestOutcome::kItems) figures.with_items++;
  figures.last_detail = record.detail;
  const int64_t duration = record.duration.count();
  if (state.durations.size() < kKeptDurations) {
    state.durations.push_back(duration);
  } else {
    state.durations[state.next_duration] = duration;
    state.next_duration = (state.next_duration + 1) % kKeptDurations;
  }

  if (record.outcome == HarvestOutcome::kBlocked || record.outcome == HarvestOutcome::kErrorPage) {
    // A block is the route's: it rests, and the engine is left out only when every route
    // does. It is no failure to answer, which suspends the engine on any route.
    Rest(state, route, Utf16ToUtf8(FailureText(record)), record.retry_after, now);
  } else if (record.outcome == HarvestOutcome::kRouteFault) {
    // The way out failed, not the engine: the route rests, the engine is not blamed.
    Rest(state, route, Utf16ToUtf8(FailureText(record)), std::chrono::seconds(0), now);
  } else if (record.outcome == HarvestOutcome::kFault) {
    // The harvest's own fault says nothing of how the engine answers.
  } else if (IsFailure(record.outcome)) {
    figures.consecutive_failures++;
    if (figures.consecutive_failures >= config_.failures_before_suspension) {
      Suspend(state,
              "连续失败 " + std::to_string(figures.consecutive_failures) + " 次，最近一次：" +
                  record.detail,
              now);
    }
  } else {
    figures.consecutive_failures = 0;
    state.suspensions_in_a_row = 0;
    state.rests_in_a_row[route] = 0;
    if (record.outcome == HarvestOutcome::kItems) {
      figures.no_items_in_a_row = 0;
      figures.layout_changed = false;
      figures.no_items_keyword.clear();
    }
  }
}

bool EngineHealth::RecordNoItemsWhileOthersFound(size_t engine, std::string keyword) {
  MutexLock lock(mutex_);
  if (engine < 1 || engine > engines_.size()) return false;
  EngineFigures& figures = engines_[engine - 1].figures;
  ++figures.no_items_in_a_row;
  figures.no_items_keyword = std::move(keyword);
  if (figures.layout_changed || figures.no_items_in_a_row < config_.no_items_alarm) return false;
  figures.layout_changed = true;
  return true;
}

std::chrono::seconds EngineHealth::BackOff(int in_a_row, std::chrono::seconds asked) const {
  int64_t seconds = config_.suspension_seconds;
  for (int i = 0; i < in_a_row && seconds < config_.suspension_max_seconds; ++i) seconds *= 2;
  seconds = std::max<int64_t>(seconds, asked.count());
  return std::chrono::seconds(std::min<int64_t>(seconds, config_.suspension_max_seconds));
}

void EngineHealth::Rest(State& state, size_t route, std::string reason, std::chrono::seconds asked,
                        std::chrono::system_clock::time_point now) {
  RouteFigures& figures = state.figures.routes[route];
  figures.resting_until = now + BackOff(state.rests_in_a_row[route]++, asked);
  figures.reason = std::move(reason);
  figures.rested_at = now;
}

std::optional<std::pair<std::chrono::system_clock::time_point, std::string>>
EngineHealth::AllRoutesRest(const State& state, std::chrono::system_clock::time_point now) {
  std::optional<std::chrono::system_clock::time_point> free_at;
  const RouteFigures* last = nullptr;
  for (const RouteFigures& route : state.figures.routes) {
    if (!route.resting_until || *route.resting_until <= now) return std::nullopt;
    free_at = free_at ? std::min(*free_at, *route.resting_until) : *route.resting_until;
    if (last == nullptr || route.rested_at > last->rested_at) last = &route;
  }
  if (!free_at) return std::nullopt;
  if (state.figures.routes.size() == 1) return std::make_pair(*free_at, last->reason);
  return std::make_pair(*free_at, "全部 " + std::to_string(state.figures.routes.size()) +
                                      " 个出口都在休息，最近：" + last->reason + "（" + last->name +
                                      "）");
}

std::optional<size_t> EngineHealth::NextRoute(size_t engine,
                                              std::chrono::system_clock::time_point now) {
  MutexLock lock(mutex_);
  if (engine < 1 || engine > engines_.size()) return std::nullopt;
  State& state = engines_[engine - 1];
  const size_t count = state.figures.routes.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t route = (state.next_route + i) % count;
    const RouteFigures& figures = state.figures.routes[route];
    if (figures.resting_until && *figures.resting_until > now) continue;
    state.next_route = route + 1;
    return route;
  }
  return std::nullopt;
}

void EngineHealth::Suspend(State& state, std::string reason,
                           std::chrono::system_clock::time_point now) {
  state.figures.suspended_until =
      now + BackOff(state.suspensions_in_a_row++, std::chrono::seconds(0));
  state.figures.suspension_reason = std::move(reason);
}

std::optional<std::string> EngineHealth::Suspension(
    size_t engine, std::chrono::system_clock::time_point now) const {
  MutexLock lock(mutex_);
  if (engine < 1 || engine > engines_.size()) return std::nullopt;
  const State& state = engines_[engine - 1];
  const EngineFigures& figures = state.figures;
  if (figures.suspended_until && *figures.suspended_until > now) return figures.suspension_reason;
  if (auto resting = AllRoutesRest(state, now)) return resting->second;
  return std::nullopt;
}

std::vector<EngineFigures> EngineHealth::Figures(std::chrono::system_clock::time_point now) const {
  MutexLock lock(mutex_);
  std::vector<EngineFigures> all;
  for (const State& state : engines_) {
    EngineFigures figures = state.figures;
    figures.p50_ms = Percentile(state.durations, 50);
    figures.p95_ms = Percentile(state.durations, 95);
    if (figures.suspended_until && *figures.suspended_until <= now) {
      figures.suspended_until.reset();
    }
    if (!figures.suspended_until) {
      if (auto resting = AllRoutesRest(state, now)) {
        figures.suspended_until = resting->first;
        figures.suspension_reason = resting->second;
      }
    }
    for (RouteFigures& route : figures.routes) {
      if (route.resting_until && *route.resting_until <= now) route.resting_until.reset();
    }
    all.push_back(std::move(figures));
  }
  return all;
}

void EngineHealth::RecordSiteFault(std::string reason, std::chrono::system_clock::time_point now) {
  MutexLock lock(mutex_);
  site_faults_.count++;
  site_faults_.last_reason = std::move(reason);
  site_faults_.last_time = now;
}

SiteFaultFigures EngineHealth::SiteFaults() const {
  MutexLock lock(mutex_);
  return site_faults_;
}

std::chrono::system_clock::time_point EngineHealth::since() const {
  MutexLock lock(mutex_);
  return since_;
}

std::string EngineHealth::SavedFigures() const {
  MutexLock lock(mutex_);
  boost::json::array engines;
  for (const State& state : engines_) {
    const EngineFigures& figures = state.figures;
    boost::json::array outcomes;
    for (const uint64_t count : figures.outcomes) outcomes.push_back(count);
    engines.push_back(boost::json::object{{"name", figures.name},
                                          {"requests", figures.requests},
                                          {"withItems", figures.with_items},
                                          {"items", figures.items},
                                          {"outcomes", std::move(outcomes)},
                                          {"noItemsInARow", figures.no_items_in_a_row}});
  }
  const auto since =
      std::chrono::duration_cast<std::chrono::seconds>(since_.time_since_epoch()).count();
  return boost::json::serialize(
      boost::json::object{{"since", since}, {"engines", std::move(engines)}});
}

bool EngineHealth::RestoreFigures(std::string_view json) {
  // Read whole before anything is added: a text that is not all right changes nothing.
  struct Saved {
    std::string name;
    uint64_t requests, with_items, items;
    std::array<uint64_t, kHarvestOutcomes> outcomes;
    int no_items_in_a_row;
  };
  std::vector<Saved> saved;
  int64_t since = 0;
  try {
    const boost::json::value root = boost::json::parse(json);
    since = root.at("since").to_number<int64_t>();
    for (const boost::json::value& engine : root.at("engines").as_array()) {
      Saved one{std::string(engine.at("name").as_string()),
                engine.at("requests").to_number<uint64_t>(),
                engine.at("withItems").to_number<uint64_t>(),
                engine.at("items").to_number<uint64_t>(),
                {},
                0};
      // Saved since the run of pages without items was counted; none before.
      if (const boost::json::value* run = engine.as_object().if_contains("noItemsInARow")) {
        one.no_items_in_a_row = static_cast<int>(
            std::min<uint64_t>(run->to_number<uint64_t>(), std::numeric_limits<int>::max()));
      }
      const boost::json::array& outcomes = engine.at("outcomes").as_array();
      for (size_t kind = 0; kind < kHarvestOutcomes && kind < outcomes.size(); ++kind) {
        one.outcomes[kind] = outcomes[kind].to_number<uint64_t>();
      }
      saved.push_back(std::move(one));
    }
  } catch (const std::exception&) {
    return false;
  }
  MutexLock lock(mutex_);
  since_ = std::min(since_, std::chrono::system_clock::time_point(std::chrono::seconds(since)));
  for (const Saved& one : saved) {
    for (State& state : engines_) {
      EngineFigures& figures = state.figures;
      if (figures.name != one.name) continue;
      figures.requests += one.requests;
      figures.with_items += one.with_items;
      figures.items += one.items;
      for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
        figures.outcomes[kind] += one.outcomes[kind];
      }
      // A layout that looked changed before the restart still does, until items come.
      figures.no_items_in_a_row += one.no_items_in_a_row;
      figures.layout_changed = figures.no_items_in_a_row >= config_.no_items_alarm;
      break;
    }
  }
  return true;
}

}  // namespace vantiquery
