/*
 * Drives a real HttpServer over loopback connections and checks the answers, the requests its
 * handler saw and the entries it logged. StartServer wraps a test's answer function in a
 * TestHandler, listens on a port the system picks and collects both logs under one mutex. Clients
 * then send hand-written bytes, so that pipelined, partial and malformed requests can be tried as
 * well as good ones. Tests that need busy handlers park them in the fixture's Gate, and TearDown
 * opens it before stopping the server, since Stop waits for running handlers.
 */
#include "host/server/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/mutex.h"
#include "src/frame/thread_annotations.h"
#include "tests/platform/test_folder.h"
#include "tests/server/gate.h"
#include "tests/server/raw_http_client.h"

namespace vantiquery {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Optional;

using Answer = std::function<HttpResponse(const HttpRequest&)>;

// "METHOD target[ body]" as text/plain.
HttpResponse Echo(const HttpRequest& request) {
  // The status keeps its default, which the tests expect to be 200. A request without a body gets
  // no trailing space: "GET /second", but "POST /third hello". For HEAD a body is still set here,
  // and leaving it off the wire is the server's work.
  HttpResponse response;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = request.method + " " + request.target;
  if (!request.body.empty()) response.body += " " + request.body;
  return response;
}

// Paths beginning with "/wait" may wait; every request is kept for the test to inspect.
class TestHandler : public HttpHandler {
 public:
  explicit TestHandler(Answer answer) : answer_(std::move(answer)) {}

  // Looks at the path alone, so a query cannot change the choice. It is a plain prefix test:
  // "/wait/1" and "/waiting" both match. It reads no shared state and so takes no lock.
  bool MayWait(const HttpRequest& request) const override {
    return request.path.starts_with("/wait");
  }

  HttpResponse Handle(const HttpRequest& request) override {
    {
      // The lock covers the recording only. The answer may block in a Gate or run on several
      // threads at once, and holding the mutex across it would stall the other requests and
      // Seen(). Recording first also means that a request still held, or one whose answer throws,
      // is already in the list.
      MutexLock lock(mutex_);
      seen_.push_back(request);
    }
    return answer_(request);
  }

  // Returns a copy, so the test can look through it without the lock while handlers go on adding
  // requests.
  std::vector<HttpRequest> Seen() {
    MutexLock lock(mutex_);
    return seen_;
  }

 private:
  Answer answer_;
  Mutex mutex_;
  std::vector<HttpRequest> seen_ GUARDED_BY(mutex_);
};

// Short limits, so that each test shows a limit with little input and little waiting.
HttpServerOptions TestOptions() {
  HttpServerOptions options;
  // Port 0 lets the system pick a free port, so that tests running side by side do not collide.
  // The real number comes from port() after Start.
  options.port = 0;
  options.io_threads = 2;
  options.waiting_threads = 4;
  options.max_waiting_queue = 4;
  // The refusal cases use 2000 bytes to go over these two limits; a body of exactly 1024 must
  // still be accepted.
  options.max_header_bytes = 1024;
  options.max_body_bytes = 1024;
  options.header_timeout = seconds(1);
  options.body_timeout = seconds(1);
  options.keep_alive_idle = seconds(1);
  options.write_timeout = seconds(5);
  return options;
}

// Limits far beyond any test's patience: a connection closed under these was closed by
// the server on purpose, not by a time-out.
HttpServerOptions PatientOptions() {
  // Sizes, thread counts and the 5-second write time-out stay those of TestOptions; only the three
  // limits on waiting for the client grow.
  HttpServerOptions options = TestOptions();
  options.header_timeout = seconds(3600);
  options.body_timeout = seconds(3600);
  options.keep_alive_idle = seconds(3600);
  return options;
}

// GoogleTest builds a new fixture object for each test, so no server, log or gate state carries
// over from one test to the next.
class HttpServerTest : public ::testing::Test {
 protected:
  // The answer runs on the server's threads, not the test's, and possibly on several at once, so
  // whatever it captures must allow that.
  void StartServer(HttpServerOptions options = TestOptions(), Answer answer = Echo) {
    handler_ = std::make_shared<TestHandler>(std::move(answer));
    // The fixture keeps its own reference to the handler, so a test can still call Seen() after
    // the server has stopped.
    server_ = std::make_unique<HttpServer>(
        std::move(options), handler_,
        [this](const AccessLogEntry& entry) {
          // Called on the server's threads. The signal wakes AccessLog(), the only place that
          // waits on this condition variable.
          MutexLock lock(log_mutex_);
          access_log_.push_back(entry);
          log_changed_.SignalAll();
        },
        [this](std::string_view message) {
          // Stores its own copy of the text, as a string_view does not own what it points to.
          // There is no signal because ErrorLog() does not wait: the tests read it once they have
          // the 500, which relies on the fault being logged before that answer is sent.
          MutexLock lock(log_mutex_);
          error_log_.emplace_back(message);
        });
    const Result<void> result = server_->Start();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_GT(server_->port(), 0);
  }

  void TearDown() override {
    gate_.Open();  // a test that failed while handlers were held lets them go
    // The pointer is null if a test ended before StartServer. Some tests have already called Stop
    // themselves, so a second call has to be harmless.
    if (server_) server_->Stop();
  }

  // Opens a new connection on each call. When the server no longer listens this throws
  // std::runtime_error, which the Stop test checks.
  RawHttpClient Connect() { return RawHttpClient(server_->port()); }

  // The access log once it holds `count` entries (it is written after each response).
  std::vector<AccessLogEntry> AccessLog(size_t count) {
    // One deadline for the whole wait, fixed before the loop, so entries that arrive slowly cannot
    // stretch it past 10 seconds. On a time-out the shorter log is returned, so callers check its
    // size before indexing.
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    MutexLock lock(log_mutex_);
    while (access_log_.size() < count) {
      if (!log_changed_.WaitUntil(deadline)) break;
    }
    return access_log_;
  }

  std::vector<std::string> ErrorLog() {
    MutexLock lock(log_mutex_);
    return error_log_;
  }

  Gate gate_;  // holds the handlers that Pass it
  std::shared_ptr<TestHandler> handler_;
  std::unique_ptr<HttpServer> server_;
  // The log members are declared after server_ and so are destroyed before it. The server's
  // callbacks use them, which is why the server has to be stopped in TearDown, while every member
  // still exists.
  Mutex log_mutex_;
  CondVar log_changed_{log_mutex_};
  std::vector<AccessLogEntry> access_log_ GUARDED_BY(log_mutex_);
  std::vector<std::string> error_log_ GUARDED_BY(log_mutex_);
};

TEST_F(HttpServerTest, KeepAliveAnswersRequestsInOrderOnOneConnection) {
  StartServer();
  RawHttpClient client = Connect();
  ASSERT_TRUE(client.Send(GetRequest("/search.asp?keyword=%D6%D0&anew=1", "X-Custom: one\r\n")));
  const auto first = client.ReadResponse();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status_line, "HTTP/1.1 200 OK");
  // The percent escapes come back exactly as sent: the target is split at the question mark into
  // path and query, but nothing is decoded.
  EXPECT_EQ(first->body, "GET /search.asp?keyword=%D6%D0&anew=1");
  EXPECT_THAT(first->Header("Content-Type"), Optional(std::string("text/plain")));
  EXPECT_THAT(first->Header("Server"), Optional(std::string("Vantiquery")));
  EXPECT_THAT(first->Header("Date"), Optional(HasSubstr(" GMT")));
  // An HTTP/1.1 connection stays open by default, so the server has nothing to announce.
  EXPECT_EQ(first->Header("Connection"), std::nullopt);

  // Two requests sent at once (pipelined) are answered one after the other.
  ASSERT_TRUE(client.Send(GetRequest("/second") +
                          "POST /third HTTP/1.1\r\nHost: test\r\nContent-Length: 5\r\n\r\nhello"));
  const auto second = client.ReadResponse();
  const auto third = client.ReadResponse();
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->body, "GET /second");
  EXPECT_EQ(third->body, "POST /third hello");

  const std::vector<HttpRequest> seen = handler_->Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/search.asp");
  EXPECT_EQ(seen[0].query, "keyword=%D6%D0&anew=1");
  // Sent as "X-Custom" and looked up as "x-custom": header names match whatever their case.
  EXPECT_THAT(seen[0].Header("x-custom"), Optional(std::string_view("one")));
  EXPECT_EQ(seen[0].Header("X-Missing"), std::nullopt);
  EXPECT_EQ(seen[0].remote_address, "127.0.0.1");
  EXPECT_EQ(seen[0].http_minor, 1);
  EXPECT_EQ(seen[1].query, "");
  EXPECT_EQ(seen[2].body, "hello");
}

TEST_F(HttpServerTest, ConnectionStaysOpenOrClosesAsTheRequestAsks) {
  StartServer(PatientOptions());
  struct Case {
    const char* name;
    std::string request;
    bool stays_open;
    std::optional<std::string> connection_header;
  };
  // HTTP/1.1 stays open unless asked to close, and HTTP/1.0 closes unless asked to stay open. The
  // answer carries a Connection header only in the two cases that depart from their version's
  // default.
  const Case cases[] = {
      {"HTTP/1.1", GetRequest("/a"), true, std::nullopt},
      {"HTTP/1.1 asking to close", GetRequest("/a", "Connection: close\r\n"), false, "close"},
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", false, std::nullopt},
      {"HTTP/1.0 asking for keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true,
       "keep-alive"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RawHttpClient client = Connect();
    ASSERT_TRUE(client.Send(test.request));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "GET /a");
    EXPECT_EQ(response->Header("Connection"), test.connection_header);
    if (test.stays_open) {
      // A second answer on the same connection is the proof that it was left open.
      ASSERT_TRUE(client.Send(test.request));
      EXPECT_TRUE(client.ReadResponse());
    } else {
      EXPECT_TRUE(client.WaitForClose());
    }
  }
}

TEST_F(HttpServerTest, HeadAnswersTheHeadersOfGetWithoutTheBody) {
  StartServer();
  RawHttpClient client = Connect();
  ASSERT_TRUE(client.Send("HEAD /page HTTP/1.1\r\nHost: test\r\n\r\n"));
  // The client has to be told that this answers a HEAD. Content-Length names the 10 bytes of "HEAD
  // /page", which never follow, and a client expecting them would wait or swallow the next answer.
  const auto head = client.ReadResponse(/*head_request=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_THAT(head->Header("Content-Length"),
              Optional(std::to_string(std::string("HEAD /page").size())));
  // No body bytes came: the next answer on the connection starts right away.
  ASSERT_TRUE(client.Send(GetRequest("/next")));
  const auto next = client.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(next->body, "GET /next");
}

TEST_F(HttpServerTest, RefusesWhatItCannotServeWithTheRightStatus) {
  StartServer(PatientOptions());
  const std::string long_value(2000, 'a');
  const std::string long_body(2000, 'b');
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closes;
  };
  // Too large a head gives 431, too large a body 413, and a malformed or unsupported message 400;
  // all of these close the connection. The chunk size 7d0 is hexadecimal for 2000, so that body
  // passes the limit without a Content-Length. The last case is a well-formed request with an
  // unserved method, so its connection goes on.
  const Case cases[] = {
      {"header over the limit", GetRequest("/", "X-Long: " + long_value + "\r\n"), 431, true},
      {"request line over the limit", GetRequest("/" + long_value), 431, true},
      {"body over the limit by its length",
       "POST / HTTP/1.1\r\nHost: test\r\nContent-Length: 2000\r\n\r\n" + long_body, 413, true},
      {"chunked body over the limit",
       "POST / HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n" + long_body +
           "\r\n0\r\n\r\n",
       413, true},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400, true},
      {"header line without a colon", "GET / HTTP/1.1\r\nHost test\r\n\r\n", 400, true},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, true},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, true},
      {"length and chunked together",
       "POST / HTTP/1.1\r\nHost: test\r\nContent-Length: 3\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400, true},
      {"length that is not a number",
       "POST / HTTP/1.1\r\nHost: test\r\nContent-Length: 3x\r\n\r\nabc", 400, true},
      {"transfer coding other than chunked",
       "POST / HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: gzip\r\n\r\nabc", 400, true},
      {"target not beginning with /", "GET http://example.com/ HTTP/1.1\r\nHost: test\r\n\r\n", 400,
       true},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: test\r\n\r\n", 400, true},
      {"method not served", "PUT /a HTTP/1.1\r\nHost: test\r\nContent-Length: 1\r\n\r\nx", 405,
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RawHttpClient client = Connect();
    ASSERT_TRUE(client.Send(test.request));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, test.status);
    EXPECT_THAT(response->Header("Content-Type"), Optional(HasSubstr("text/plain")));
    if (test.closes) {
      EXPECT_THAT(response->Header("Connection"), Optional(std::string("close")));
      EXPECT_TRUE(client.WaitForClose());
    } else {
      EXPECT_THAT(response->Header("Allow"), Optional(std::string("GET, HEAD, POST")));
      // The server must have read past the one-byte body of the PUT. Otherwise its "x" would be
      // taken as the start of this request line.
      ASSERT_TRUE(client.Send(GetRequest("/after")));
      const auto after = client.ReadResponse();
      ASSERT_TRUE(after);
      EXPECT_EQ(after->body, "GET /after");
    }
  }
  // The handler saw only the request after the refused method.
  const std::vector<HttpRequest> seen = handler_->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/after");
}

TEST_F(HttpServerTest, AcceptsABodyAtTheLimitAndAnswersExpectContinue) {
  StartServer(PatientOptions());
  RawHttpClient client = Connect();
  const std::string body(1024, 'z');
  // Only the head is sent here. The server has to answer 100 before it has seen any of the body,
  // or both sides would wait for each other.
  ASSERT_TRUE(client.Send(
      "POST /form HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 1024\r\n\r\n"));
  const auto go_on = client.ReadResponse();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status_line, "HTTP/1.1 100 Continue");
  ASSERT_TRUE(client.Send(body));
  // The 100 was only an interim answer; the final one follows on the same connection once all 1024
  // bytes, exactly the limit, have arrived.
  const auto response = client.ReadResponse();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "POST /form " + body);
}

TEST_F(HttpServerTest, CutsOffClientsThatAreTooSlowOrIdle) {
  // TestOptions: a head within 1 s, a body within 1 s of its head, 1 s idle between requests.
  StartServer();
  {
    SCOPED_TRACE("half a head, then nothing");
    RawHttpClient client = Connect();
    ASSERT_TRUE(client.Send("GET /slow HTTP/1.1\r\nHost: te"));
    // No error status is sent for an unfinished head, the connection just ends. The one-second
    // limit passes inside this call, so the check for the close needs little patience.
    EXPECT_EQ(client.ReadResponse(), std::nullopt);
    EXPECT_TRUE(client.WaitForClose(milliseconds(100)));
  }
  {
    SCOPED_TRACE("a head trickled a byte at a time, each in time but the whole too late");
    RawHttpClient client = Connect();
    const std::string request = GetRequest("/slow", "X-Padding: " + std::string(40, 'p') + "\r\n");
    bool closed = false;
    // WaitForClose doubles as the pause between bytes. The padding line alone is 53 bytes, over 10
    // seconds at 200 ms each, while the limit for the whole head is 1 second, so the close should
    // come after about five bytes. A limit restarted by each byte would never cut this client off.
    for (size_t i = 0; i < request.size() && !closed; ++i) {
      client.Send(request.substr(i, 1));
      closed = client.WaitForClose(milliseconds(200));
    }
    EXPECT_TRUE(closed);
  }
  {
    SCOPED_TRACE("a body that stops");
    RawHttpClient client = Connect();
    // Promises 10 bytes and sends 3, so the head is complete and the body limit is the one that
    // applies.
    ASSERT_TRUE(client.Send("POST /slow HTTP/1.1\r\nHost: test\r\nContent-Length: 10\r\n\r\nabc"));
    EXPECT_EQ(client.ReadResponse(), std::nullopt);
    EXPECT_TRUE(client.WaitForClose(milliseconds(100)));
  }
  {
    SCOPED_TRACE("a connection that never sends");
    RawHttpClient client = Connect();
    EXPECT_TRUE(client.WaitForClose());
  }
  {
    SCOPED_TRACE("a keep-alive connection left idle");
    RawHttpClient client = Connect();
    ASSERT_TRUE(client.Send(GetRequest("/once")));
    ASSERT_TRUE(client.ReadResponse());
    EXPECT_TRUE(client.WaitForClose());
  }
  // Only "/once" arrived complete; none of the cut-off requests may reach the handler.
  EXPECT_TRUE(handler_->Seen().size() == 1u);
}

TEST_F(HttpServerTest, AHandlerFaultIsA500AndTheServerGoesOn) {
  StartServer(TestOptions(), [](const HttpRequest& request) {
    HttpResponse response;
    if (request.path == "/throw") throw std::runtime_error("page failed");
    if (request.path == "/status") response.status = 99;
    if (request.path == "/bad-name") response.headers.emplace_back("Bad Name", "x");
    // Written out as it stands, the line break would end the Location line and start a Set-Cookie
    // header of its own. The server has to refuse the whole response, and the loop checks that no
    // such header arrives.
    if (request.path == "/split") response.headers.emplace_back("Location", "/a\r\nSet-Cookie: x");
    if (request.path == "/ok") response.body = "fine";
    return response;
  });
  RawHttpClient client = Connect();
  for (const char* path : {"/throw", "/status", "/bad-name", "/split"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(client.Send(GetRequest(path)));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    // The client gets a fixed text; the cause, such as "page failed", goes to the error log only.
    EXPECT_EQ(response->body, "Internal Server Error\n");
    EXPECT_EQ(response->Header("Set-Cookie"), std::nullopt);
    ASSERT_TRUE(client.Send(GetRequest("/ok")));
    const auto next = client.ReadResponse();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "fine");
  }
  const std::vector<std::string> errors = ErrorLog();
  // One message for each faulty path and none for "/ok". They are in request order because each
  // answer is read before the next request is sent.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_THAT(errors[0], HasSubstr("GET /throw: page failed"));
  EXPECT_THAT(errors[1], HasSubstr("status 99"));
  EXPECT_THAT(errors[2], HasSubstr("\"Bad Name\""));
  EXPECT_THAT(errors[3], HasSubstr("Location"));
}

TEST_F(HttpServerTest, WaitingRequestsNeverHoldUpQuickOnes) {
  HttpServerOptions options = PatientOptions();
  // With a single I/O thread, one handler blocking on it would stop every connection, so any
  // answer to "/quick" shows that the held requests run elsewhere.
  options.io_threads = 1;
  options.waiting_threads = 2;
  options.max_waiting_queue = 1;
  StartServer(options, [this](const HttpRequest& request) {
    if (request.path.starts_with("/wait")) gate_.Pass();
    return Echo(request);
  });
  RawHttpClient waiting_1 = Connect();
  RawHttpClient waiting_2 = Connect();
  RawHttpClient queued = Connect();
  ASSERT_TRUE(waiting_1.Send(GetRequest("/wait/1")));
  ASSERT_TRUE(waiting_2.Send(GetRequest("/wait/2")));
  ASSERT_TRUE(gate_.WaitUntilHeld(2));  // every waiting thread is busy
  // Sent only after both waiting threads are known to be held, so this request has to take the one
  // place in the queue.
  ASSERT_TRUE(queued.Send(GetRequest("/wait/3")));

  // Quick requests are answered while the waiting ones are still held, on new and on
  // kept-alive connections.
  RawHttpClient quick = Connect();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(quick.Send(GetRequest("/quick")));
    const auto response = quick.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "GET /quick");
  }

  // The queue holds one; the next waiting request is told to come back.
  RawHttpClient refused = Connect();
  ASSERT_TRUE(refused.Send(GetRequest("/wait/4")));
  const auto busy = refused.ReadResponse();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_THAT(busy->Header("Retry-After"), Optional(std::string("5")));
  // Still two: the queued request has not started and the refused one never reached the handler.
  EXPECT_EQ(gate_.held(), 2);

  // The gate stays open from here on, so the queued request passes straight through when a thread
  // becomes free.
  gate_.Open();
  for (auto [client, body] :
       {std::pair{&waiting_1, "GET /wait/1"}, std::pair{&waiting_2, "GET /wait/2"},
        std::pair{&queued, "GET /wait/3"}}) {
    const auto response = client->ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, body);
  }
  // A waiting request answered, its connection goes on.
  ASSERT_TRUE(queued.Send(GetRequest("/quick")));
  EXPECT_TRUE(queued.ReadResponse());
}

// A quick request whose handler finds it must wait after all goes on on the waiting pool,
// with what the handler left to be done there: quick requests go on meanwhile. Asking
// again from the pool is a fault.
TEST_F(HttpServerTest, AQuickRequestMayMoveToTheWaitingPool) {
  HttpServerOptions options = PatientOptions();
  options.io_threads = 1;
  StartServer(options, [this](const HttpRequest& request) {
    HttpResponse moved;
    // The request is captured by value because this runs later and on another thread, when the
    // reference given to the handler may no longer be valid.
    moved.continue_where_it_may_wait = [this, request] {
      gate_.Pass();
      HttpResponse answer = Echo(request);
      answer.body += " (waited)";
      return answer;
    };
    // may_wait tells the handler where it is running. "/moves" arrives on the quick side with
    // false and is moved; "/wait/moves-again" is already on the pool and asks to move all the
    // same, which is the fault tested below.
    if (request.path == "/moves" && !request.may_wait) return moved;
    if (request.path == "/wait/moves-again") return moved;
    HttpResponse answer = Echo(request);
    answer.body += request.may_wait ? " (waited)" : " (quick)";
    return answer;
  });
  RawHttpClient moving = Connect();
  ASSERT_TRUE(moving.Send(GetRequest("/moves")));
  ASSERT_TRUE(gate_.WaitUntilHeld(1));  // held on a waiting thread
  RawHttpClient quick = Connect();
  ASSERT_TRUE(quick.Send(GetRequest("/quick")));
  const auto answered = quick.ReadResponse();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "GET /quick (quick)");
  gate_.Open();
  const auto moved = moving.ReadResponse();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "GET /moves (waited)");
  // The handler was asked once for each: the move went on without it.
  const std::vector<HttpRequest> seen = handler_->Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].may_wait);
  EXPECT_EQ(seen[1].path, "/quick");

  // The gate is open by now, so if the server did run the continuation it would answer 200 at once
  // instead of hanging; the 500 shows that it was refused.
  ASSERT_TRUE(quick.Send(GetRequest("/wait/moves-again")));
  const auto fault = quick.ReadResponse();
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->status, 500);
  EXPECT_THAT(ErrorLog(), Contains(HasSubstr("GET /wait/moves-again")));
}

TEST_F(HttpServerTest, SendsAFileNamedByTheHandler) {
  TestFolder folder;
  std::string bytes = "<?xml?>";
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The whole file is 7 + 4 + 100000 = 100011 bytes, far above the request limits, which do not
  // bound answers.
  bytes += std::string("\xff\xfe\0\x01", 4);
  bytes += std::string(100000, 'x');
  folder.WriteBytes("index.xml", bytes);
  StartServer(TestOptions(), [&folder](const HttpRequest& request) {
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/xml");
    // The handler only names the file and leaves the body empty; the server reads it. The request
    // path brings the slash that joins it to the folder.
    response.file_path = folder.path() + request.path;
    return response;
  });
  RawHttpClient client = Connect();
  ASSERT_TRUE(client.Send(GetRequest("/index.xml")));
  const auto get = client.ReadResponse();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_THAT(get->Header("Content-Type"), Optional(std::string("text/xml")));
  // Compared inside EXPECT_TRUE so that a failure does not print 100,000 bytes.
  EXPECT_TRUE(get->body == bytes);

  ASSERT_TRUE(client.Send("HEAD /index.xml HTTP/1.1\r\nHost: test\r\n\r\n"));
  const auto head = client.ReadResponse(/*head_request=*/true);
  ASSERT_TRUE(head);
  EXPECT_THAT(head->Header("Content-Length"), Optional(std::to_string(bytes.size())));

  // A file that does not exist, the folder itself, and a path that treats a file as a folder. Each
  // becomes a 404 although the handler left the status at its default, and the connection stays
  // usable afterwards.
  for (const char* missing : {"/none.xml", "/", "/index.xml/x"}) {
    SCOPED_TRACE(missing);
    ASSERT_TRUE(client.Send(GetRequest(missing)));
    const auto response = client.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
  }
  ASSERT_TRUE(client.Send(GetRequest("/index.xml")));
  EXPECT_TRUE(client.ReadResponse());
}

TEST_F(HttpServerTest, StopClosesOpenConnectionsAndReturns) {
  StartServer(PatientOptions());
  // Three states that Stop has to end: nothing sent yet, idle between two requests, and partway
  // through a head.
  RawHttpClient silent = Connect();
  RawHttpClient idle = Connect();
  RawHttpClient half = Connect();
  ASSERT_TRUE(idle.Send(GetRequest("/once")));
  ASSERT_TRUE(idle.ReadResponse());
  ASSERT_TRUE(half.Send("GET /half HTTP/1.1\r\n"));
  // With hour-long time-outs, only Stop can end these connections.
  server_->Stop();
  EXPECT_TRUE(silent.WaitForClose());
  EXPECT_TRUE(idle.WaitForClose());
  EXPECT_TRUE(half.WaitForClose());
  EXPECT_THROW(Connect(), std::runtime_error);
}

TEST_F(HttpServerTest, StopDropsQueuedWaitingRequests) {
  HttpServerOptions options = PatientOptions();
  options.waiting_threads = 1;
  StartServer(options, [this](const HttpRequest& request) {
    gate_.Pass();
    return Echo(request);
  });
  RawHttpClient running = Connect();
  RawHttpClient queued = Connect();
  ASSERT_TRUE(running.Send(GetRequest("/wait/running")));
  // Makes sure that "/wait/running" holds the only waiting thread before the second request is
  // sent, so it is certain which of the two is queued.
  ASSERT_TRUE(gate_.WaitUntilHeld(1));
  ASSERT_TRUE(queued.Send(GetRequest("/wait/queued")));

  // Stop needs a thread of its own: it waits for the held handler, and called from here it would
  // never let the test reach gate_.Open().
  std::thread stopper([this] { server_->Stop(); });
  // Both connections are closed while the running handler is still held; Stop returns
  // once it is let go.
  EXPECT_TRUE(queued.WaitForClose());
  EXPECT_TRUE(running.WaitForClose());
  gate_.Open();
  stopper.join();
  // Checked after the join, when no handler can run any more. The gate was open by then, so a
  // queued request that had been started would have been recorded too.
  ASSERT_EQ(handler_->Seen().size(), 1u);
  EXPECT_EQ(handler_->Seen()[0].target, "/wait/running");
}

TEST_F(HttpServerTest, ClosesConnectionsBeyondTheLimit) {
  HttpServerOptions options = PatientOptions();
  options.max_connections = 1;
  StartServer(options);
  RawHttpClient first = Connect();
  ASSERT_TRUE(first.Send(GetRequest("/a")));
  // Reading this answer shows that the first connection has been taken on and counted before the
  // second one arrives.
  ASSERT_TRUE(first.ReadResponse());
  RawHttpClient second = Connect();
  // The second client can still connect; the server closes it afterwards rather than leaving it to
  // wait for a free place.
  EXPECT_TRUE(second.WaitForClose());
  ASSERT_TRUE(first.Send(GetRequest("/b")));
  EXPECT_TRUE(first.ReadResponse());
}

TEST_F(HttpServerTest, LogsEachExchangeWithoutCredentials) {
  StartServer();
  RawHttpClient client = Connect();
  ASSERT_TRUE(client.Send(
      GetRequest("/page?q=1",
                 "Referer: http://example.com/\r\nUser-Agent: TestAgent/1.0\r\n"
                 "Cookie: session=secret-cookie\r\nAuthorization: Basic c2VjcmV0\r\n")));
  ASSERT_TRUE(client.ReadResponse());
  // A request that cannot be parsed is logged as well, which makes the second entry.
  ASSERT_TRUE(client.Send("BAD\r\n\r\n"));
  ASSERT_TRUE(client.ReadResponse());

  const std::vector<AccessLogEntry> log = AccessLog(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].remote_address, "127.0.0.1");
  EXPECT_EQ(log[0].request_line, "GET /page?q=1 HTTP/1.1");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[0].body_bytes, std::string("GET /page?q=1").size());
  EXPECT_EQ(log[0].referer, "http://example.com/");
  EXPECT_EQ(log[0].user_agent, "TestAgent/1.0");
  const std::string line = FormatCombinedLogLine(log[0]);
  // The 13 is the size of the body "GET /page?q=1", without the headers.
  EXPECT_THAT(line, HasSubstr("\"GET /page?q=1 HTTP/1.1\" 200 13 \"http://example.com/\""));
  EXPECT_THAT(line, ::testing::Not(HasSubstr("secret")));
  // The Authorization value is looked for in the form in which it was sent.
  EXPECT_THAT(line, ::testing::Not(HasSubstr("c2VjcmV0")));

  // The bad line is not copied into the log: the request line stays empty and the status tells
  // what happened.
  EXPECT_EQ(log[1].request_line, "");
  EXPECT_EQ(log[1].status, 400);
}

// Works without the fixture, as two of its three servers are meant to fail in Start. None of them
// is given a log callback.
TEST(HttpServerStartTest, ReportsWhyItCannotListen) {
  const auto handler = std::make_shared<TestHandler>(Echo);
  HttpServerOptions options;
  options.port = 0;
  HttpServer first(options, handler, {});
  ASSERT_TRUE(first.Start().ok());

  // The first server is still listening on this port, so the second cannot have it. Its error must
  // name the address and port, and its own port() must stay 0.
  options.port = first.port();
  HttpServer second(options, handler, {});
  const Result<void> in_use = second.Start();
  ASSERT_FALSE(in_use.ok());
  EXPECT_THAT(in_use.error(), HasSubstr("127.0.0.1:" + std::to_string(first.port())));
  EXPECT_EQ(second.port(), 0);

  // The address has to be numeric: a host name is reported as an error, not looked up.
  options.address = "localhost";
  HttpServer third(options, handler, {});
  const Result<void> not_an_address = third.Start();
  ASSERT_FALSE(not_an_address.ok());
  EXPECT_THAT(not_an_address.error(), HasSubstr("localhost"));
}

}  // namespace
}  // namespace vantiquery
