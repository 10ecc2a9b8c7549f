#include "host/engines/engine_health.h"

#include <algorithm>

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
  if (values.empty()) return 0;
  const size_t rank = std::max<size_t>(1, (percent * values.size() + 99) / 100);
  const size_t index = std::min(values.size(), rank) - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

// The engine's own failures to answer: only these, in a row, suspend it.
bool IsFailure(HarvestOutcome outcome) {
  return outcome == HarvestOutcome::kFetchFailed || outcome == HarvestOutcome::kHttpStatus;
}

}  // namespace

uint64_t EngineFailures(const EngineFigures& engine) {
  uint64_t failures = 0;
  for (const HarvestOutcome outcome : {HarvestOutcome::kFetchFailed, HarvestOutcome::kHttpStatus,
                                       HarvestOutcome::kBlocked, HarvestOutcome::kErrorPage}) {
    failures += engine.outcomes[static_cast<size_t>(outcome)];
  }
  return failures;
}

EngineHealth::EngineHealth(std::vector<std::string> engine_names, HealthConfig config,
                           std::chrono::system_clock::time_point since)
    : config_(config), since_(since), engines_(engine_names.size()) {
  for (size_t i = 0; i < engine_names.size(); ++i) {
    engines_[i].figures.name = std::move(engine_names[i]);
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
    figures.consecutive_failures++;
    Suspend(state, Utf16ToUtf8(FailureText(record)), now);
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
  }
}

void EngineHealth::Suspend(State& state, std::string reason,
                           std::chrono::system_clock::time_point now) {
  int64_t seconds = config_.suspension_seconds;
  for (int i = 0; i < state.suspensions_in_a_row && seconds < config_.suspension_max_seconds; ++i) {
    seconds *= 2;
  }
  seconds = std::min<int64_t>(seconds, config_.suspension_max_seconds);
  state.suspensions_in_a_row++;
  state.figures.suspended_until = now + std::chrono::seconds(seconds);
  state.figures.suspension_reason = std::move(reason);
}

std::optional<std::string> EngineHealth::Suspension(
    size_t engine, std::chrono::system_clock::time_point now) const {
  MutexLock lock(mutex_);
  if (engine < 1 || engine > engines_.size()) return std::nullopt;
  const EngineFigures& figures = engines_[engine - 1].figures;
  if (!figures.suspended_until || *figures.suspended_until <= now) return std::nullopt;
  return figures.suspension_reason;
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
                                          {"outcomes", std::move(outcomes)}});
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
                {}};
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
      break;
    }
  }
  return true;
}

}  // namespace vantiquery
