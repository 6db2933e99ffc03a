// qNet::IQNetAPI against real HTTP and HTTPS servers on 127.0.0.1. Responses
// come back as tasks on "main.thread.runner", which this test pumps on its
// own (main) thread.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxThread.h"
#include "OB_webservice/Callbackable.h"
#include "OB_webservice/HttpRequestEntity.h"
#include "QoroTask/QoroTask.h"
#include "qNet/IQNetAPI.h"
#include "qNet/QNetUtils.h"

namespace {

using OB_webservice::Callbackable;
using OB_webservice::Callbackable2;
using OB_webservice::CallbackableEntity;
using OB_webservice::HttpRequestEntity;

// What one request's call-backs saw, in order.
struct Seen {
  // The starting values -1 and 99 differ from the 0, 1 and 200 of a success, so a field that no
  // call-back wrote cannot pass for one.
  bool parsed = false;
  bool called = false;
  bool parsed_before_called = false;
  int32_t transport_success = -1;
  int32_t http_status = -1;
  int32_t entity_return_code = 99;
  int32_t handler_return_code = 99;
  std::string body;
  std::string request_body;  // the request's body as the response found it
};

// Plays the object that owns a request. The entity calls ParseResponse through a plain pointer, so
// a Protocol must outlive its request unless the request's owner key is dropped first; the Seen it
// points to must outlive the Protocol.
struct Protocol {
  explicit Protocol(Seen* seen) : seen_(seen) {}
  void ParseResponse(HttpRequestEntity* entity) {
    seen_->parsed = true;
    seen_->transport_success = entity->transport_success;
    seen_->http_status = entity->http_status;
    seen_->entity_return_code = entity->return_code;
    // Copied by length, so the test can read the bytes after the entity is released, and zero
    // bytes in them would not cut the copy short.
    seen_->body.assign(entity->GetResponseData(), entity->GetResponseLength());
    seen_->request_body = entity->GetBody();
  }
  Seen* seen_;
};

// Counts its living instances in a counter shared with the fixture, which is how the tests see
// that the framework has let go of a request. The shared_ptr keeps the counter valid even for a
// handler that outlives the fixture.
struct Handler : CallbackableEntity {
  explicit Handler(std::shared_ptr<std::atomic<int>> alive) : alive_(std::move(alive)) { ++*alive_; }
  // Written out because the implicit copy constructor would not count the copy, while the
  // destructor would still subtract it, and the count would fall below zero.
  Handler(const Handler& o) : CallbackableEntity(o), alive_(o.alive_) { ++*alive_; }
  ~Handler() override { --*alive_; }
  std::shared_ptr<std::atomic<int>> alive_;
};

using RequestEntity = Callbackable<Protocol, HttpRequestEntity>;
using RequestHandler = Callbackable2<Handler>;

// A loopback HTTP(S) server on an ephemeral port.
class TestServer {
 public:
  // Routes are added before the listening thread starts. Their handlers run on the server
  // library's threads, so what they share with the test goes through mutex_.
  explicit TestServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    server_->Post("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        content_type_ = req.get_header_value("Content-Type");
        qm_src_ = req.get_header_value("QM-SRC");
        body_ = req.body;
      }
      res.set_content("ok", "text/plain");
    });
    server_->Post("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("ok", "text/plain");
    });
    // Answers only once the server stops: a request to it ends by its own timeout.
    server_->Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // The wait gives up mutex_ while it sleeps, so other handlers and the destructor can still
      // take it.
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_; });
      res.set_content("ok", "text/plain");
    });
    // set_content knows the size beforehand, so this reply announces its 65536 bytes in
    // Content-Length. The chunked route below sends as many without announcing them, and a
    // client's size limit has to hold in both cases.
    server_->Post("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(64 * 1024, 'b'), "text/plain");
    });
    server_->Post("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        // offset is the number of bytes written so far: 16 chunks of 4096 make 65536, and the next
        // call ends the body. A failed write, as when the client hangs up, returns false and stops
        // the provider.
        if (offset >= 64 * 1024) {
          sink.done();
          return true;
        }
        std::string chunk(4096, 'c');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    // Holds each request a little while and notes how many it holds at once.
    server_->Post("/held", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++held_now_;
        if (held_now_ > held_most_) held_most_ = held_now_;
      }
      // Sleeps without the lock. With it held, a second request could not be counted in meanwhile
      // and the peak would stay at 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --held_now_;
      }
      res.set_content("ok", "text/plain");
    });
    // Answers once the test opens the gate.
    server_->Post("/gated", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++gated_arrivals_;
      // Wakes everyone, because the test thread and other handlers wait on the same cv_ for
      // different conditions; notify_one might wake one whose condition is still false.
      cv_.notify_all();
      // stopping_ also ends the wait, so a test that leaves early without opening the gate does
      // not hang in the destructor.
      cv_.wait(lock, [this] { return gate_open_ || stopping_; });
      res.set_content("ok", "text/plain");
    });
    // Binding happens here and not on the thread, so port_ and Url() are valid as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~TestServer() {
    {
      // The flag must be set before stop() and join(): a handler still waiting in /slow or /gated
      // would keep the listening thread from finishing, and join() would block.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns false after 30 seconds. The arrival count does not go down, so a call made after the
  // n-th arrival returns true at once.
  bool WaitForGatedArrivals(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return gated_arrivals_ >= n; });
  }
  // The gate stays open for the rest of the server's life; later requests to /gated pass straight
  // through.
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_open_ = true;
    cv_.notify_all();
  }
  // The highest number held at one moment so far, not the present one.
  int HeldMost() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_most_;
  }
  // Gives the values of the latest /ok request. One lock covers all three copies, so they belong
  // to the same request.
  void Received(std::string* content_type, std::string* qm_src, std::string* body) {
    std::lock_guard<std::mutex> lock(mutex_);
    *content_type = content_type_;
    *qm_src = qm_src_;
    *body = body_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  bool stopping_ = false;
  // Guards the flags, counters and strings shared with the handlers, and is the mutex for waits on
  // cv_. port_ needs no lock: it is written before the thread starts.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool gate_open_ = false;
  int gated_arrivals_ = 0;
  int held_now_ = 0, held_most_ = 0;
  std::string content_type_, qm_src_, body_;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = QoroTask::GetQMTManager();
    ASSERT_NE(manager_, nullptr);
    ASSERT_TRUE(Hmx::HmxIsMainThread());
    // Runs off tasks an earlier test may have left on the main runner, so they cannot fire in the
    // middle of this one.
    manager_->RunUntilIdle();
    alive_ = std::make_shared<std::atomic<int>>(0);
  }

  // The 30 second limits are long enough that a slow machine does not fail a test; a case that
  // wants a timeout shortens its own request's limit.
  static qNet::QNetConfig TestConfig(const std::string& ca_file = "") {
    qNet::QNetConfig config;
    config.ca_file = ca_file;
    config.connect_timeout_ms = 30000;
    config.timeout_ms = 30000;
    return config;
  }
  std::unique_ptr<qNet::IQNetAPI> MakeApi(const std::string& ca_file = "") {
    return qNet::CreateQNetAPI(TestConfig(ca_file));
  }

  // Submits as the upload engine does: the creator's references are released
  // right after the submit, the framework keeps its own. body_after: the
  // entity's body once the submit has returned.
  int Submit(qNet::IQNetAPI* api, const std::string& url, Seen* seen, Protocol* protocol,
             const std::function<void(HttpRequestEntity*)>& adjust = nullptr,
             std::string* request_id = nullptr, std::string* body_after = nullptr) {
    auto* handler = new RequestHandler(alive_);
    // Captures seen as a plain pointer, so it must stay valid for as long as the call-back can
    // still run. The copy of parsed records whether ParseResponse came first.
    handler->SetCallback([seen](Handler* h) {
      seen->called = true;
      seen->parsed_before_called = seen->parsed;
      seen->handler_return_code = h->return_code;
    });
    auto* entity = new RequestEntity(protocol, &Protocol::ParseResponse);
    entity->url = url;
    entity->headers["QM-SRC"] = "Client_SnowPlow";
    // 7 is the length of {"a":1} without the terminating zero.
    entity->SetBody("{\"a\":1}", 7);
    entity->SetHandler(handler);
    // Runs after the defaults are set, so a test can override or add to them before the request is
    // submitted.
    if (adjust) adjust(entity);
    int accepted = api->SubmitRequest(entity);
    // Both values are read before Release(), since the entity may be gone after it.
    if (request_id) *request_id = entity->request_id.str();
    if (body_after) *body_after = entity->GetBody();
    // Done for a refused request too; the creator's references would otherwise keep the handler
    // alive and alive_ would not return to 0.
    entity->Release();
    handler->Release();
    return accepted;
  }

  // Pumps the main runner until pred holds or the time is up.
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first RunOne, so if it already holds no task is run. The
    // deadline is looked at between tasks and does not interrupt one that is running.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      manager_->RunOne(std::chrono::milliseconds(10));
    }
    return true;
  }

  QoroTask::IQMTManager* manager_ = nullptr;
  std::shared_ptr<std::atomic<int>> alive_;
};

TEST_F(NetworkTest, PostSucceedsWithJsonContentTypeAndCallerHeaders) {
  TestServer server(std::make_unique<httplib::Server>());
  auto api = MakeApi();
  Seen seen;
  Protocol protocol(&seen);
  std::string request_id;
  std::string body_after = "unset";
  ASSERT_NE(Submit(api.get(), server.Url("http", "/ok"), &seen, &protocol, nullptr, &request_id, &body_after), 0);
  EXPECT_EQ(request_id.size(), 36u);
  EXPECT_EQ(body_after, "") << "an accepted request's body is taken, not copied";
  // The main runner has not been pumped since the submit, so the request still counts as pending
  // even if the server has already answered.
  EXPECT_EQ(api->PendingRequestCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return seen.called; }));
  EXPECT_EQ(seen.request_body, "{\"a\":1}") << "the body is handed back with the response";
  EXPECT_TRUE(seen.parsed_before_called);
  EXPECT_EQ(seen.transport_success, 1);
  EXPECT_EQ(seen.http_status, 200);
  EXPECT_EQ(seen.entity_return_code, 0);
  EXPECT_EQ(seen.handler_return_code, 0);
  EXPECT_EQ(seen.body, "ok");
  std::string content_type, qm_src, body;
  server.Received(&content_type, &qm_src, &body);
  EXPECT_EQ(content_type, "application/json");
  EXPECT_EQ(qm_src, "Client_SnowPlow");
  EXPECT_EQ(body, "{\"a\":1}");
  // called turns true inside the call-back, while the handler is still alive, so the release has
  // to be waited for separately.
  EXPECT_TRUE(PumpUntil([&] { return api->PendingRequestCount() == 0 && *alive_ == 0; }))
      << "the framework's references are gone after delivery";

  // A caller's own Content-Type (any letter case) is kept.
  Seen second;
  Protocol protocol2(&second);
  std::string second_id;
  // Adds the header under a lower-case name. If names were compared by exact case, the default
  // application/json could be sent as well or instead.
  ASSERT_NE(Submit(api.get(), server.Url("http", "/ok"), &second, &protocol2,
                   [](HttpRequestEntity* e) { e->headers["content-type"] = "text/plain"; }, &second_id),
            0);
  ASSERT_TRUE(PumpUntil([&] { return second.called; }));
  server.Received(&content_type, &qm_src, &body);
  EXPECT_EQ(content_type, "text/plain");
  EXPECT_NE(second_id, request_id);
}

// Submits all cases at once and lets them finish in any order; results are matched to cases by
// index afterwards.
TEST_F(NetworkTest, FailuresCarryTheirReturnCodes) {
  TestServer server(std::make_unique<httplib::Server>());
  // A port nobody listens on: bound once, then closed.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  // sin_port stays 0 from the initialiser, which asks the kernel for a free port; getsockname then
  // reads back which one it chose.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int closed_port = ntohs(addr.sin_port);
  close(fd);

  auto api = MakeApi();
  struct Case {
    const char* name;
    std::string url;
    std::function<void(HttpRequestEntity*)> adjust;
    int32_t transport_success;
    int32_t return_code;
    int32_t http_status;
    std::string body;
  };
  // 200 ms in place of the 30 seconds from TestConfig, so the request to /slow gives up while its
  // server is still holding it.
  auto short_timeout = [](HttpRequestEntity* e) { e->timeout_ms = 200; };
  // 1024 bytes against the 65536 that both big routes send.
  auto small_cap = [](HttpRequestEntity* e) { e->max_response_bytes = 1024; };
  // An HTTP error is still a successful transport: /fail gives transport 1, return code 500 and
  // its body "ok". When the transport itself fails, the return code is a kNetError value and the
  // body is empty, even if part of it had arrived.
  std::vector<Case> cases = {
      {"server error", server.Url("http", "/fail"), nullptr, 1, 500, 500, "ok"},
      {"slow server", server.Url("http", "/slow"), short_timeout, 0, qNet::kNetErrorTimeout, 0, ""},
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/ok", nullptr, 0,
       qNet::kNetErrorConnect, 0, ""},
      {"too large", server.Url("http", "/big"), small_cap, 0, qNet::kNetErrorResponseTooLarge, 200, ""},
      {"too large, chunked", server.Url("http", "/big-chunked"), small_cap, 0,
       qNet::kNetErrorResponseTooLarge, 200, ""},
  };
  // Held by unique_ptr so that growing the vectors moves the pointers and not the objects;
  // requests already submitted keep the addresses of earlier elements.
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::unique_ptr<Protocol>> protocols;
  for (const Case& c : cases) {
    seen.push_back(std::make_unique<Seen>());
    protocols.push_back(std::make_unique<Protocol>(seen.back().get()));
    ASSERT_NE(Submit(api.get(), c.url, seen.back().get(), protocols.back().get(), c.adjust), 0) << c.name;
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& s : seen)
      if (!s->called) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Seen& s = *seen[i];
    EXPECT_TRUE(s.parsed_before_called) << c.name;
    EXPECT_EQ(s.transport_success, c.transport_success) << c.name;
    EXPECT_EQ(s.entity_return_code, c.return_code) << c.name;
    EXPECT_EQ(s.handler_return_code, c.return_code) << c.name;
    // The two "too large" rows list 200 and are skipped here: for a transfer broken off in the
    // body, the return code is what counts.
    if (c.http_status != 200) {
      EXPECT_EQ(s.http_status, c.http_status) << c.name;
    }
    EXPECT_EQ(s.body, c.body) << c.name;
  }
}

// A refusal is told by the return value 0 alone: nothing is left pending, no call-back follows and
// the references are given back.
TEST_F(NetworkTest, RefusesRequestsItMustNotSend) {
  auto api = MakeApi();
  Seen seen;
  Protocol protocol(&seen);
  EXPECT_EQ(api->SubmitRequest(nullptr), 0);
  // In order: empty, two schemes that are not HTTP, no scheme at all, and a raw space in the path.
  const char* bad_urls[] = {"", "file:///etc/passwd", "ftp://127.0.0.1/x", "127.0.0.1:80/x",
                            "http://127.0.0.1/a b"};
  for (const char* url : bad_urls) {
    std::string body_after;
    EXPECT_EQ(Submit(api.get(), url, &seen, &protocol, nullptr, nullptr, &body_after), 0) << url;
    EXPECT_EQ(body_after, "{\"a\":1}") << "a refused request keeps its body: " << url;
  }
  // The line break would end the X-A header and let the value start a second header, X-Injected.
  auto header_injection = [](HttpRequestEntity* e) { e->headers["X-A"] = "v\r\nX-Injected: 1"; };
  EXPECT_EQ(Submit(api.get(), "http://127.0.0.1:1/x", &seen, &protocol, header_injection), 0);
  // A space and a colon cannot be part of a header name; the colon would end the name early.
  auto bad_name = [](HttpRequestEntity* e) { e->headers["X A:"] = "v"; };
  EXPECT_EQ(Submit(api.get(), "http://127.0.0.1:1/x", &seen, &protocol, bad_name), 0);
  EXPECT_EQ(api->PendingRequestCount(), 0u);
  EXPECT_EQ(*alive_, 0) << "refused requests leave no references behind";
  // Pumped before the check, so that a failure queued as a task would show up as a call-back.
  manager_->RunUntilIdle();
  EXPECT_FALSE(seen.called);
}

// The response of an object that is gone must never reach it: whether the
// response arrives after the owner handed its key back (the post is refused)
// or while it is queued (the drop discards it).
TEST_F(NetworkTest, ResponseForAGoneOwnerIsDropped) {
  for (bool queued_first : {false, true}) {
    SCOPED_TRACE(queued_first ? "response queued, then owner gone" : "owner gone, then response");
    TestServer server(std::make_unique<httplib::Server>());
    auto api = MakeApi();
    // Kept apart from the Protocol, so the results can still be read once the Protocol is
    // destroyed.
    auto seen = std::make_unique<Seen>();
    auto protocol = std::make_unique<Protocol>(seen.get());
    // The bool turns into 0 or 1, giving the names test_owner_0 and test_owner_1, so the second
    // round does not use the name whose key the first has dropped.
    const uint64_t owner_key = QoroTask::GenerateUniqueKey("test_owner_" + std::to_string(queued_first));
    ASSERT_NE(Submit(api.get(), server.Url("http", "/gated"), seen.get(), protocol.get(),
                     [owner_key](HttpRequestEntity* e) { e->owner_key = owner_key; }),
              0);
    // Makes sure the request is in flight before the owner goes; otherwise the drop could come
    // before the server had seen it.
    ASSERT_TRUE(server.WaitForGatedArrivals(1));
    if (queued_first) {
      server.OpenGate();
      // Wait (without pumping the main runner) until the response is queued there.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (manager_->PendingCount(QoroTask::kMainThreadRunner) == 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_GT(manager_->PendingCount(QoroTask::kMainThreadRunner), 0u);
    }
    // The owner dies: it hands its key back and its memory goes.
    manager_->DropKey(owner_key, true);
    protocol.reset();
    if (!queued_first) server.OpenGate();
    // Even a dropped response must take its request off the pending count, or this wait runs out.
    ASSERT_TRUE(PumpUntil([&] { return api->PendingRequestCount() == 0; }));
    manager_->RunUntilIdle();
    EXPECT_FALSE(seen->parsed);
    EXPECT_FALSE(seen->called);
    EXPECT_TRUE(PumpUntil([&] { return *alive_ == 0; })) << "the dropped request released its handler";
  }
}

// A burst beyond the connection limit waits for free connections: the server never holds more
// requests at once than the limit, and every request is answered.
TEST_F(NetworkTest, BurstBeyondTheConnectionLimitIsQueuedAndCompletes) {
  TestServer server(std::make_unique<httplib::Server>());
  qNet::QNetConfig config = TestConfig();
  // Two at a time, 12 requests held for 100 ms each take six rounds, about 600 ms, well inside the
  // 30 second limits.
  config.max_host_connections = 2;
  auto api = qNet::CreateQNetAPI(config);
  constexpr int kRequests = 12;
  std::vector<std::unique_ptr<Seen>> seen;
  std::vector<std::unique_ptr<Protocol>> protocols;
  for (int i = 0; i < kRequests; ++i) {
    seen.push_back(std::make_unique<Seen>());
    protocols.push_back(std::make_unique<Protocol>(seen.back().get()));
    ASSERT_NE(Submit(api.get(), server.Url("http", "/held"), seen.back().get(), protocols.back().get()), 0);
  }
  EXPECT_EQ(api->PendingRequestCount(), static_cast<size_t>(kRequests)) << "queued requests count as pending";
  ASSERT_TRUE(PumpUntil([&] { return api->PendingRequestCount() == 0; }));
  for (const auto& s : seen) {
    EXPECT_TRUE(s->called);
    EXPECT_EQ(s->handler_return_code, qNet::kNetOk);
    EXPECT_EQ(s->body, "ok");
  }
  // The upper bound is the limit under test. The lower one shows that the route was reached at
  // all; a peak of 1 passes, because overlap depends on timing.
  EXPECT_LE(server.HeldMost(), 2);
  EXPECT_GE(server.HeldMost(), 1);
}

// A shut-down network module drops what is in flight, without call-backs.
TEST_F(NetworkTest, DestroyingTheModuleDropsRequestsInFlight) {
  TestServer server(std::make_unique<httplib::Server>());
  auto api = MakeApi();
  Seen seen;
  Protocol protocol(&seen);
  ASSERT_NE(Submit(api.get(), server.Url("http", "/gated"), &seen, &protocol), 0);
  ASSERT_TRUE(server.WaitForGatedArrivals(1));
  // Destroyed while the server still holds the request, so the answer let through by OpenGate()
  // has nobody left to go to.
  api.reset();
  server.OpenGate();
  manager_->RunUntilIdle();
  EXPECT_FALSE(seen.called);
  // Checked without PumpUntil: the handler must be gone by the time the module is destroyed and
  // the runner is idle.
  EXPECT_EQ(*alive_, 0);
}

TEST_F(NetworkTest, RegisteredModuleIsFoundThroughTheHostRegistry) {
  ASSERT_NE(Hmx::HmxMQ_GetService(), nullptr);
  ASSERT_TRUE(qNet::RegisterQNetModule());
  EXPECT_FALSE(qNet::RegisterQNetModule()) << "once per process";
  Hmx::IHmxMessageQueueClient* module = Hmx::HmxMQ_GetService()->GetModule("sys.qoro.module.qNet");
  ASSERT_NE(module, nullptr);
  // The cast relies on the interface name alone for the type. The pointer is borrowed from the
  // module and must not be used after UnregisterQNetModule().
  auto* api = static_cast<qNet::IQNetAPI*>(module->QueryInterface("qorous.class.IQNetAPI"));
  ASSERT_NE(api, nullptr);
  TestServer server(std::make_unique<httplib::Server>());
  Seen seen;
  Protocol protocol(&seen);
  ASSERT_NE(Submit(api, server.Url("http", "/ok"), &seen, &protocol), 0);
  ASSERT_TRUE(PumpUntil([&] { return seen.called; }));
  EXPECT_EQ(seen.handler_return_code, 0);
  qNet::UnregisterQNetModule();
  module = Hmx::HmxMQ_GetService()->GetModule("sys.qoro.module.qNet");
  // Either outcome will do: the module is no longer found, or it is found but no longer hands out
  // the interface.
  EXPECT_TRUE(module == nullptr || module->QueryInterface("qorous.class.IQNetAPI") == nullptr);
}

// ---- TLS ----

class TlsTest : public NetworkTest {
 protected:
  // Runs once for the whole suite, so the tests share the directory and its certificates.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qnet_tls_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = new std::string(tmpl);
    // Self-signed P-256 certificates: one for the server (valid for
    // 127.0.0.1), an unrelated one, and one for another host name.
    MakeCert("server", "subjectAltName=IP:127.0.0.1,DNS:localhost");
    // Names the same address as the server's certificate, so when it is given as the CA the
    // missing signature link is what fails, not the host name.
    MakeCert("other", "subjectAltName=IP:127.0.0.1");
    MakeCert("wronghost", "subjectAltName=DNS:elsewhere.invalid");
  }
  static void TearDownTestSuite() {
    std::string cmd = "rm -rf '" + *dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    delete dir_;
  }
  // A self-signed certificate is its own issuer, so the .crt file serves both as the server's
  // certificate and as the CA file. -nodes leaves the key without a passphrase, so the server can
  // load it unattended. The function returns void because ASSERT_EQ needs that.
  static void MakeCert(const std::string& name, const std::string& san) {
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                      " -subj /CN=" + name + " -addext '" + san + "' -keyout '" + Path(name, "key") +
                      "' -out '" + Path(name, "crt") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static std::string Path(const std::string& name, const std::string& ext) {
    return *dir_ + "/" + name + "." + ext;
  }
  static std::string* dir_;
};
std::string* TlsTest::dir_ = nullptr;

// Each row changes one thing: the CA that signed, whether a CA is given, or the host name. In the
// last row the certificate is its own CA, so the chain holds and the name alone must cause the
// refusal.
TEST_F(TlsTest, VerifiesPeerAndHostAgainstTheGivenCa) {
  struct Case {
    const char* name;
    const char* server_cert;
    const char* ca;
    int32_t return_code;
  } cases[] = {
      {"right CA", "server", "server", 0},
      {"unrelated CA", "server", "other", qNet::kNetErrorTls},
      {"no CA given: the system store does not know it", "server", nullptr, qNet::kNetErrorTls},
      {"trusted, but issued for another host", "wronghost", "wronghost", qNet::kNetErrorTls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(std::make_unique<httplib::SSLServer>(Path(c.server_cert, "crt").c_str(),
                                                           Path(c.server_cert, "key").c_str()));
    // A null ca becomes an empty ca_file, which leaves the system's certificates as the ones to
    // check against.
    auto api = MakeApi(c.ca ? Path(c.ca, "crt") : "");
    Seen seen;
    Protocol protocol(&seen);
    // The submit is accepted in the failing rows too; the TLS error comes later, through the
    // call-back.
    ASSERT_NE(Submit(api.get(), server.Url("https", "/ok"), &seen, &protocol), 0);
    ASSERT_TRUE(PumpUntil([&] { return seen.called; }));
    EXPECT_EQ(seen.handler_return_code, c.return_code);
    EXPECT_EQ(seen.transport_success, c.return_code == 0 ? 1 : 0);
    EXPECT_EQ(seen.body, c.return_code == 0 ? "ok" : "");
  }
}

// ---- utilities ----

TEST(QNetUtils, UrlHostsDevEnvironmentsAndDomains) {
  qNet::IQoroUrlUtils* urls = qNet::GetQoroUrlUtils();
  ASSERT_NE(urls, nullptr);
  // GetHost drops user name, port, path and IPv6 brackets and lower-cases the rest, and gives ""
  // for other schemes or none. Dev means loopback or qorodev.example and its subdomains;
  // notqorodev.example ends in the same letters but has no dot before them, so it is not dev.
  struct Case {
    const char* url;
    const char* host;
    bool https;
    bool dev;
  } cases[] = {
      {"https://us05web.qoro-us.example", "us05web.qoro-us.example", true, false},
      {"HTTPS://User:pw@Web.Qoro.EXAMPLE:8443/path?q=1", "web.qoro.example", true, false},
      {"http://localhost:8080/", "localhost", false, true},
      {"https://127.0.0.1/x", "127.0.0.1", true, true},
      {"https://[::1]:443/", "::1", true, true},
      {"https://team.qorodev.example/", "team.qorodev.example", true, true},
      {"https://qorodev.example", "qorodev.example", true, true},
      {"https://notqorodev.example", "notqorodev.example", true, false},
      {"ftp://qorodev.example", "", false, false},
      {"qoro-us.example", "", false, false},
      {"", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urls->GetHost(c.url).str(), c.host) << c.url;
    EXPECT_EQ(urls->IsHttpsUrl(c.url), c.https) << c.url;
    EXPECT_EQ(urls->IsDevEnvironmentUrl(c.url), c.dev) << c.url;
  }
  ASSERT_EQ(urls->GetProductionDomainSuffixes().size(), 4u);
  // The leading dot makes a suffix match whole labels, so a longer name that merely ends in the
  // same letters does not pass.
  for (const std::string& suffix : urls->GetProductionDomainSuffixes()) EXPECT_EQ(suffix[0], '.');
}

TEST(QNetUtils, CryptoUtility) {
  qNet::IQNetCryptoUtil* crypto = qNet::GetQNetCryptoUtil();
  ASSERT_NE(crypto, nullptr);
  struct Case {
    // A std::string with an explicit length, because one row holds a zero byte. Its bytes 00 ff 10
    // split into the 6-bit values 0, 15, 60 and 16, which are the letters AP8Q.
    std::string bytes;
    const char* b64;
  } cases[] = {{"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const Case& c : cases) {
    EXPECT_EQ(crypto->Base64Encode(c.bytes), c.b64);
    // Starts non-empty, so the row with empty input shows that decoding replaces the old content.
    std::string decoded = "x";
    ASSERT_TRUE(crypto->Base64Decode(c.b64, decoded)) << c.b64;
    EXPECT_EQ(decoded, c.bytes);
  }
  // In order: padding too short, padding too long, data after the padding, a line break, a
  // character outside the alphabet, and padding in front. The decoder accepts none of them and
  // empties the output.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm*v", "=Zm9"}) {
    std::string out = "x";
    EXPECT_FALSE(crypto->Base64Decode(bad, out)) << bad;
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(crypto->Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto->Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string a, b;
  ASSERT_TRUE(crypto->RandomBytes(32, a));
  ASSERT_TRUE(crypto->RandomBytes(32, b));
  EXPECT_EQ(a.size(), 32u);
  // Two honest 32-byte draws match with a chance of 1 in 2^256, so equal results mean the
  // generator repeats itself.
  EXPECT_NE(a, b);
}

}  // namespace
