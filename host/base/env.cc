/*
 * Supplies the real machine's clocks and threads behind the Env interface, as one shared object
 * handed out by DefaultEnv.
 */
#include "host/base/env.h"

#include "src/platform/system_clock.h"

namespace vantiquery {
namespace {

class MachineEnv final : public Env {
 public:
  DateTime Now() const override { return local_->Now(); }
  SteadyTime SteadyNow() const override { return std::chrono::steady_clock::now(); }
  WallTime WallNow() const override { return std::chrono::system_clock::now(); }
  std::thread StartThread(std::function<void()> work) override {
    return std::thread(std::move(work));
  }

 private:
  const std::shared_ptr<const Clock> local_ = MakeSystemClock();
};

}  // namespace

std::shared_ptr<Env> DefaultEnv() {
  // Made on the first call, and only once even when several threads make that call together.
  static const std::shared_ptr<Env> env = std::make_shared<MachineEnv>();
  return env;
}

}  // namespace vantiquery
