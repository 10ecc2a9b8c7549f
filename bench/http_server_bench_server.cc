// A trivial site on the host's HTTP server, for measuring the HTTP layer alone with a load
// generator (bench/http_server_vs_nginx.sh runs it beside nginx).
//
//   http_server_bench_server FILE [PORT [IO_THREADS [ACCESS_LOG_FILE]]]
//
// GET /search.xml answers FILE's bytes from memory (text/xml), as a cached answer would;
// GET /file/search.xml answers the same bytes through the server's file path (a static
// file). Every request is quick (handled on the I/O threads). With ACCESS_LOG_FILE, every
// request writes its Combined Log Format line there. Runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "host/server/access_log.h"
#include "host/server/http_server.h"

namespace vantiquery {
namespace {

class TrivialSite : public HttpHandler {
 public:
  TrivialSite(std::string file_path, std::string body)
      : file_path_(std::move(file_path)), body_(std::move(body)) {}

  bool MayWait(const HttpRequest&) const override { return false; }

  HttpResponse Handle(const HttpRequest& request) override {
    HttpResponse response;
    if (request.path == "/search.xml") {
      response.body = body_;
    } else if (request.path == "/file/search.xml") {
      response.file_path = file_path_;
    } else {
      response.status = 404;
      response.body = "not found\n";
      response.headers.emplace_back("Content-Type", "text/plain");
      return response;
    }
    response.headers.emplace_back("Content-Type", "text/xml");
    return response;
  }

 private:
  const std::string file_path_;
  const std::string body_;
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: http_server_bench_server FILE [PORT [IO_THREADS [ACCESS_LOG_FILE]]]\n";
    return 2;
  }
  const std::string file_path = argv[1];
  std::ifstream in(file_path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file_path << "\n";
    return 1;
  }
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  HttpServerOptions options;
  options.port = argc > 2 ? std::atoi(argv[2]) : 18090;
  options.io_threads = argc > 3 ? std::atoi(argv[3]) : 2;
  AccessLogFunction access_log;
  std::shared_ptr<std::FILE> log_file;
  auto log_mutex = std::make_shared<std::mutex>();
  if (argc > 4) {
    log_file.reset(std::fopen(argv[4], "a"), std::fclose);
    if (!log_file) {
      std::cerr << "cannot open " << argv[4] << "\n";
      return 1;
    }
    access_log = [log_file, log_mutex](const AccessLogEntry& entry) {
      std::string line = FormatCombinedLogLine(entry);
      line += '\n';
      std::lock_guard lock(*log_mutex);
      std::fwrite(line.data(), 1, line.size(), log_file.get());
    };
  }

  // SIGINT and SIGTERM are taken by sigwait below rather than by the default action.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  HttpServer server(options, std::make_shared<TrivialSite>(file_path, std::move(body)), access_log,
                    [](std::string_view message) { std::cerr << message << "\n"; });
  const Result<void> result = server.Start();
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cerr << "listening on port " << server.port() << " with " << options.io_threads
            << " I/O threads\n";
  int signal_number = 0;
  sigwait(&signals, &signal_number);
  server.Stop();
  return 0;
}

}  // namespace
}  // namespace vantiquery

int main(int argc, char** argv) { return vantiquery::Run(argc, argv); }
