// How far an engine's routes carry a site, simulated on loopback: an engine that allows each
// source address QUOTA requests a minute (beyond, 429 with a Retry-After to the next
// minute), a stream of new keywords (PER_MINUTE a minute, each a search that must harvest),
// and the engine reached on 1, 2 and 4 routes bound to 127.0.0.2, 127.0.0.3 ... The site's
// clocks are moved on between the searches, so MINUTES of searching take seconds.
//
//   route_simulation [QUOTA [PER_MINUTE [MINUTES]]]      (10, 30 and 30 by default)
//
// Prints, for each number of routes, a row of a Markdown table: the searches served fresh
// (the engine's items harvested for them) before the engine was first left out of a search
// (every route resting), and all the searches served fresh.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/config/outgoing_route.h"
#include "host/config/site_config.h"
#include "host/demo/demo_engines.h"
#include "host/search/search_flow.h"
#include "host/server/http_server.h"
#include "host/site_router.h"
#include "src/frame/mutex.h"
#include "src/frame/text.h"
#include "tests/fakes/manual_env.h"

namespace vantiquery {
namespace {

// The demo's GBK engine, guarding itself as a real engine does: each source address may
// ask it `quota` times in a minute of the site's clock (the minutes counted from the
// engine's start, so that every run is the same).
class QuotaEngine : public HttpHandler {
 public:
  QuotaEngine(std::shared_ptr<Env> clock, int quota)
      : clock_(std::move(clock)), start_(clock_->WallNow()), quota_(quota) {}

  bool MayWait(const HttpRequest& request) const override { return engines_.MayWait(request); }
  HttpResponse Handle(const HttpRequest& request) override {
    const int64_t second =
        std::chrono::duration_cast<std::chrono::seconds>(clock_->WallNow() - start_).count();
    {
      MutexLock lock(mutex_);
      if (++asked_[{request.remote_address, second / 60}] > quota_) {
        HttpResponse refused;
        refused.status = 429;
        refused.headers.emplace_back("Retry-After", std::to_string(60 - second % 60));
        refused.body = "too many requests";
        return refused;
      }
    }
    return engines_.Handle(request);
  }
  void set_address(std::string address) { engines_.set_address(std::move(address)); }

 private:
  std::shared_ptr<Env> clock_;
  const WallTime start_;
  const int quota_;
  DemoEngines engines_{""};
  Mutex mutex_;
  std::map<std::pair<std::string, int64_t>, int> asked_ GUARDED_BY(mutex_);
};

struct Figures {
  int fresh_before_left_out = 0;
  int fresh = 0;
  int searches = 0;
  bool left_out = false;
};

// REQUIRES: `folder` holds the demo's site.toml and nothing else of a site.
Figures Simulate(const std::filesystem::path& folder, int routes, int quota, int per_minute,
                 int minutes) {
  const auto env = std::make_shared<ManualEnv>();
  const auto engine = std::make_shared<QuotaEngine>(env, quota);
  HttpServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.io_threads = 1;
  options.waiting_threads = 8;
  HttpServer server(options, engine, nullptr);
  if (Result<void> started = server.Start(); !started) {
    std::fprintf(stderr, "route_simulation: %s\n", started.error().c_str());
    std::exit(1);
  }
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  engine->set_address(address);

  Result<SiteConfig> loaded = LoadSiteConfig(folder.string());
  if (!loaded) {
    std::fprintf(stderr, "route_simulation: %s\n", loaded.error().c_str());
    std::exit(1);
  }
  SiteConfig config = std::move(*loaded);
  DemoAddress(config, address);
  config.site.static_folder = std::string(VANTIQUERY_SOURCE_DIR) + "/site/static";
  config.harvest.client_per_minute = 1e6;
  config.harvest.client_burst = 100000;
  for (size_t i = 1; i < config.engines.size(); ++i) config.engines[i].enabled = false;
  EngineConfig& guarded = config.engines[0];
  guarded.max_per_second = 1000;
  guarded.routes.clear();
  for (int route = 0; route < routes; ++route) {
    guarded.routes.push_back(*ParseOutgoingRoute("bind:127.0.0." + std::to_string(route + 2)));
  }
  Result<std::unique_ptr<Site>> opened = Site::Open(
      std::move(config), [](const std::string&) {}, {}, env);
  if (!opened) {
    std::fprintf(stderr, "route_simulation: %s\n", opened.error().c_str());
    std::exit(1);
  }
  std::shared_ptr<Site> site = std::move(*opened);
  Result<std::shared_ptr<SiteRouter>> router = SiteRouter::Create(site);
  if (!router) {
    std::fprintf(stderr, "route_simulation: %s\n", router.error().c_str());
    std::exit(1);
  }

  Figures figures;
  const auto between = std::chrono::microseconds(60'000'000 / per_minute);
  for (int search = 0; search < per_minute * minutes; ++search) {
    const std::u16string keyword = u"出口" + DecimalText(routes) + u"-" + DecimalText(search);
    const SearchRun run = RunSearch(*site, (*router)->harvests(), keyword, false, "127.0.0.1");
    ++figures.searches;
    const bool fresh = run.status == 200 && !run.items.empty();
    if (fresh) ++figures.fresh;
    if (!figures.left_out && site->health().Suspension(1, env->WallNow())) figures.left_out = true;
    if (fresh && !figures.left_out) ++figures.fresh_before_left_out;
    env->Advance(between);
  }
  server.Stop();
  return figures;
}

int Main(int argc, char** argv) {
  const int quota = argc > 1 ? std::atoi(argv[1]) : 10;
  const int per_minute = argc > 2 ? std::atoi(argv[2]) : 30;
  const int minutes = argc > 3 ? std::atoi(argv[3]) : 30;
  if (quota < 1 || per_minute < 1 || minutes < 1) {
    std::fprintf(stderr, "usage: route_simulation [QUOTA [PER_MINUTE [MINUTES]]]\n");
    return 2;
  }
  std::printf(
      "An engine allowing %d requests a minute from each source address; %d new keywords a "
      "minute for %d minutes (%d searches).\n\n",
      quota, per_minute, minutes, per_minute * minutes);
  std::printf(
      "| routes | served fresh before the engine was first left out | served fresh in all |\n"
      "| --- | --- | --- |\n");
  for (const int routes : {1, 2, 4}) {
    char pattern[] = "/tmp/vantiquery-routes-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
      std::perror("route_simulation: mkdtemp");
      return 1;
    }
    const std::filesystem::path folder(made);
    std::filesystem::copy_file(std::filesystem::path(VANTIQUERY_SOURCE_DIR) / "site/demo/site.toml",
                               folder / "site.toml");
    const Figures figures = Simulate(folder, routes, quota, per_minute, minutes);
    std::filesystem::remove_all(folder);
    std::string before = figures.left_out
                             ? std::to_string(figures.fresh_before_left_out)
                             : "all " + std::to_string(figures.fresh) + " (never left out)";
    std::printf("| %d | %s | %d of %d (%.0f%%) |\n", routes, before.c_str(), figures.fresh,
                figures.searches, 100.0 * figures.fresh / figures.searches);
  }
  return 0;
}

}  // namespace
}  // namespace vantiquery

int main(int argc, char** argv) { return vantiquery::Main(argc, argv); }
