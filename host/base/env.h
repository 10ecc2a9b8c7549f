// Env: what the host reads of its machine's time and how it starts threads, behind one
// interface, so that tests set the time instead of sleeping and can make a thread fail to
// start (LevelDB's Env habit).
//
//   Now()          the local date and time, as the keyword store dates its rows
//   SteadyNow()    a clock that never goes back: durations, deadlines, lifetimes
//   WallNow()      the system's time: when something happened, as people are shown it
//   StartThread    a thread running `work`; throws std::system_error when none can start
//
// DefaultEnv() is the machine's. EnvWrapper forwards every call to another Env, so that a
// test overrides only what it needs.
//
// Thread-safety: every Env may be used from every thread at once.

#ifndef VANTIQUERY_HOST_BASE_ENV_H_
#define VANTIQUERY_HOST_BASE_ENV_H_

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "src/frame/services.h"

namespace vantiquery {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Env : public Clock {
 public:
  virtual SteadyTime SteadyNow() const = 0;
  virtual WallTime WallNow() const = 0;
  // A new thread running `work`. Throws std::system_error when the system has none to give.
  virtual std::thread StartThread(std::function<void()> work) = 0;
};

// The machine's clocks and threads. The same object on every call.
std::shared_ptr<Env> DefaultEnv();

class EnvWrapper : public Env {
 public:
  // REQUIRES: `target` is not null.
  explicit EnvWrapper(std::shared_ptr<Env> target) : target_(std::move(target)) {}

  DateTime Now() const override { return target_->Now(); }
  SteadyTime SteadyNow() const override { return target_->SteadyNow(); }
  WallTime WallNow() const override { return target_->WallNow(); }
  std::thread StartThread(std::function<void()> work) override {
    return target_->StartThread(std::move(work));
  }

  Env& target() const { return *target_; }

 private:
  std::shared_ptr<Env> target_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_BASE_ENV_H_
