#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ai/model_server.h"
#include "ai/scoped_path.h"
#include "support/fake_http_server.h"
#include "support/flooding_server.h"
#include "support/temp_home.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakePiece;
using testing::FakeReply;
using testing::FloodingServer;

net::HttpClient make_client() {
  net::ClientProfile profile;
  profile.use_proxy = false;
  return *net::HttpClient::create(profile);
}

// An address nothing listens on: a server's port, once that server is gone.
std::string refused_url() {
  FakeHttpServer gone;
  return gone.url();
}

// Resident memory of this process.
std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// A temporary HOME and a PATH with one empty folder, so no server program is
// found unless a test puts one there.
class ModelServerCommands : public ::testing::Test {
 protected:
  ModelServerCommands() : bin_(home_.path() / "bin"), path_(bin_.string()) {
    fs::create_directories(bin_);
    options_.program_folders = {};
    options_.status_timeout = 300ms;
    options_.delete_timeout = 300ms;
    options_.pull_client.use_proxy = false;
    options_.pull_stall_limit = 300ms;
  }

  ModelServer server(ServerApplication application = {}) {
    if (!application.installed) application.installed = [] { return false; };
    if (!application.open) application.open = [this]() -> std::expected<void, std::string> {
      ++app_opened_;
      return {};
    };
    return ModelServer(client_, std::move(application), runtime_, options_);
  }

  void put_program(fs::perms perms) {
    const auto program = bin_ / "ollama";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    fs::permissions(program, perms);
  }

  struct PullResult {
    std::expected<void, std::string> answer;
    std::vector<PullProgress> events;
  };
  PullResult pull(const std::string& url, const std::string& model = "qwen2.5:1.5b") {
    PullResult result;
    result.answer = server().pull_ollama_model(url, model, [&](const PullProgress& p) { result.events.push_back(p); });
    return result;
  }

  testing::TempHome home_;
  fs::path bin_;
  testing::ScopedPath path_;
  ModelServerOptions options_;
  ManualClock clock_;
  ManualRuntime runtime_{clock_};
  int app_opened_ = 0;
  // Replies follow one another in the order scripted. The server outlives the
  // client, whose kept-alive connections would otherwise delay its shutdown.
  FakeHttpServer fake_;
  net::HttpClient client_ = make_client();
};

FakeReply json_reply(int status, std::string body) {
  FakeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

TEST_F(ModelServerCommands, StatusListsTheModelsInOrder) {
  fake_.reply("GET", "/api/tags",
              json_reply(200, R"({"models":[{"name":"qwen2.5:1.5b","size":1},{"name":"scb10x/typhoon2.1-gemma3-4b"}]})"));
  const auto status = server().check_ollama_status(fake_.url("///"));
  EXPECT_EQ(dump_compact(to_json(status)),
            R"({"installed":true,"running":true,"models":["qwen2.5:1.5b","scb10x/typhoon2.1-gemma3-4b"],"error":null})");
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/tags");
}

TEST_F(ModelServerCommands, StatusWithoutModelsIsRunningAndEmpty) {
  const std::vector<std::string> bodies = {R"({})", R"({"models":null})", R"({"models":[]})"};
  for (const auto& body : bodies) fake_.reply("GET", "/api/tags", json_reply(200, body));
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(server().check_ollama_status(fake_.url()), (OllamaStatus{.installed = true, .running = true}));
  }
}

TEST_F(ModelServerCommands, StatusReportsAnUnusableServerInsideTheAnswer) {
  fake_.reply("GET", "/api/tags", json_reply(200, R"({"models":[{"name":"a"},{"size":1}]})"));
  fake_.reply("GET", "/api/tags", json_reply(404, R"({"models":[]})"));
  EXPECT_EQ(server().check_ollama_status(fake_.url()),
            (OllamaStatus{.error = "Invalid Ollama response: error decoding response body"}));
  EXPECT_EQ(server().check_ollama_status(fake_.url()), (OllamaStatus{.error = "HTTP 404 Not Found"}));

  const std::string refused = refused_url();
  EXPECT_EQ(server().check_ollama_status(refused),
            (OllamaStatus{.error = "error sending request for url (" + refused + "/api/tags)"}));

  // Only http and https are spoken: another scheme is never sent.
  const auto other_scheme = server().check_ollama_status("ftp://127.0.0.1:" + std::to_string(fake_.port()));
  EXPECT_FALSE(other_scheme.running);
  EXPECT_TRUE(other_scheme.error);
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(ModelServerCommands, StatusOfAModelListPastItsLimit) {
  // Sending a few MiB may take a while on a loaded machine.
  options_.status_timeout = 30s;
  fake_.reply("GET", "/api/tags", json_reply(200, std::string(net::kDefaultBodyLimit + 1, ' ')));
  EXPECT_EQ(server().check_ollama_status(fake_.url()),
            (OllamaStatus{.error = "Invalid Ollama response: response body too large"}));
}

TEST_F(ModelServerCommands, StatusOfASlowServerEndsAtTheTimeOut) {
  FakeReply slow_head = json_reply(200, "{}");
  slow_head.head_delay = 30s;
  fake_.reply("GET", "/api/tags", slow_head);
  FakeReply slow_body = json_reply(200, "");
  slow_body.pieces = {{.text = R"({"models":)"}, {.text = "[]}", .delay = 30s}};
  fake_.reply("GET", "/api/tags", slow_body);

  EXPECT_EQ(server().check_ollama_status(fake_.url()),
            (OllamaStatus{.error = "error sending request for url (" + fake_.url() + "/api/tags)"}));
  EXPECT_EQ(server().check_ollama_status(fake_.url()),
            (OllamaStatus{.error = "Invalid Ollama response: error decoding response body"}));
}

TEST_F(ModelServerCommands, InstalledComesFromTheApplicationOrTheProgram) {
  const std::string refused = refused_url();
  EXPECT_FALSE(server().check_ollama_status(refused).installed);
  EXPECT_TRUE(server({.installed = [] { return true; }}).check_ollama_status(refused).installed);
  put_program(fs::perms::owner_read);  // the execute bit is not needed to count
  EXPECT_TRUE(server().check_ollama_status(refused).installed);
}

TEST_F(ModelServerCommands, PullStreamsProgressAndEndsWithDone) {
  FakeReply reply;
  reply.headers = {{"Content-Type", "application/x-ndjson"}};
  reply.pieces = {{.text = "{\"status\":\"pulling manifest\"}\n{\"status\":\"pulling a\",\"total\":1000,"},
                  {.text = "\"completed\":10}\n{\"status\":\"pulling a\",\"total\":1000,\"completed\":20}\n"},
                  {.text = "{\"status\":\"pulling a\",\"total\":1000,\"completed\":1000}\n{\"status\":\"success\"}"}};
  fake_.reply("POST", "/api/pull", reply);

  const auto result = pull(fake_.url("/"));
  ASSERT_TRUE(result.answer) << result.answer.error();
  std::vector<std::string> events;
  for (const auto& e : result.events) events.push_back(dump_compact(to_json(e)));
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"model":"qwen2.5:1.5b","status":"pulling manifest","completed":0,"total":0,"percent":0.0,"done":false})",
                        R"({"model":"qwen2.5:1.5b","status":"pulling a","completed":10,"total":1000,"percent":1.0,"done":false})",
                        R"({"model":"qwen2.5:1.5b","status":"pulling a","completed":1000,"total":1000,"percent":100.0,"done":false})",
                        R"({"model":"qwen2.5:1.5b","status":"success","completed":100,"total":100,"percent":100.0,"done":true})",
                    }));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.target, "/api/pull");
  EXPECT_EQ(request.body, R"({"name":"qwen2.5:1.5b","stream":true})");
  ASSERT_NE(request.header("Content-Type"), nullptr);
  EXPECT_EQ(*request.header("Content-Type"), "application/json");
}

TEST_F(ModelServerCommands, PullFailuresHaveTheirTextsAndNoDoneEvent) {
  const auto first = FakePiece{.text = "{\"status\":\"pulling manifest\"}\n"};
  struct Case {
    std::string name;
    FakeReply reply;
    std::string error;
    std::size_t events;
  };
  std::vector<Case> cases;
  {
    FakeReply r;
    r.pieces = {first, {.text = "{\"error\":\"pull model manifest: file does not exist\"}\n"}};
    cases.push_back({"error record", r, "Ollama error: pull model manifest: file does not exist", 1});
  }
  {
    FakeReply r = json_reply(500, "  {\"error\":\"disk full\"}\n");
    cases.push_back({"error status", r, "ดาวน์โหลดโมเดลไม่สำเร็จ (500 Internal Server Error): {\"error\":\"disk full\"}", 0});
  }
  {
    FakeReply r = json_reply(404, "");
    cases.push_back({"error status without a body", r, "ดาวน์โหลดโมเดลไม่สำเร็จ (404 Not Found)", 0});
  }
  {
    FakeReply r;
    r.pieces = {first, {.text = "{\"status\":\"late\"}\n", .delay = 30s}};
    cases.push_back({"stall", r, "การดาวน์โหลดจาก Ollama ค้างนานเกิน 45 วินาที กรุณาลองใหม่อีกครั้ง", 1});
  }
  {
    FakeReply r;
    r.pieces = {first};
    r.break_mid_body = true;
    cases.push_back({"broken stream", r, "การดาวน์โหลดขัดข้อง: error decoding response body", 1});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer fake;
    fake.reply("POST", "/api/pull", c.reply);
    const auto result = pull(fake.url());
    EXPECT_EQ(result.answer, std::unexpected(c.error));
    EXPECT_EQ(result.events.size(), c.events);
    for (const auto& e : result.events) EXPECT_FALSE(e.done);
  }
}

TEST_F(ModelServerCommands, AFloodingServerReachesThePagesAtTheEventRateWithFlatMemory) {
  // A count, not a time: however fast this machine reads, the same flood.
  FloodingServer flood(200'000, 600s);
  ThreadRuntime real_time;
  const ServerApplication none{.installed = [] { return false; },
                                .open = [] { return std::expected<void, std::string>{}; }};
  const ModelServer flooded(client_, none, real_time, options_);
  const std::size_t before = resident_kib();
  std::size_t peak = before;
  std::vector<PullProgress> events;
  const auto started = std::chrono::steady_clock::now();
  const auto answer = flooded.pull_ollama_model(flood.url(), "m", [&](const PullProgress& p) {
    events.push_back(p);
    peak = std::max(peak, resident_kib());
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  peak = std::max(peak, resident_kib());

  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(flood.lines_sent(), 200'000u) << "the server flooded";
  EXPECT_LE(events.size(), kPullEventBurst + kPullEventsPerSecond * (static_cast<std::size_t>(seconds) + 1) + 2)
      << "over " << seconds << " s";
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].completed + 1, flood.lines_sent()) << "the last state is not lost";
  EXPECT_TRUE(events.back().done);
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps freed memory resident
  EXPECT_LT(peak - before, 32u * 1024) << "KiB more resident memory";
#endif
}

// A server that accepts the pull and never answers is bounded by the same limit.
TEST_F(ModelServerCommands, PullOfAServerThatNeverAnswersStallsOut) {
  FakeReply silent;
  silent.pieces = {{.text = "{\"status\":\"pulling manifest\"}\n"}};
  silent.head_delay = 30s;
  fake_.reply("POST", "/api/pull", silent);
  const auto result = pull(fake_.url());
  EXPECT_EQ(result.answer,
            std::unexpected(std::string("การดาวน์โหลดจาก Ollama ค้างนานเกิน 45 วินาที กรุณาลองใหม่อีกครั้ง")));
  EXPECT_TRUE(result.events.empty());
}

TEST_F(ModelServerCommands, PullWithoutAServerAsksToOpenIt) {
  const std::string unreachable = "เชื่อมต่อ Ollama ไม่ได้ — กรุณาเปิดแอป Ollama ก่อนดาวน์โหลดโมเดล";
  for (const std::string& url : std::vector<std::string>{refused_url(), "ftp://127.0.0.1:" + std::to_string(fake_.port()),
                                "file:///tmp/x", "127.0.0.1:11434"}) {
    SCOPED_TRACE(url);
    const auto result = pull(url);
    EXPECT_EQ(result.answer, std::unexpected(unreachable));
    EXPECT_TRUE(result.events.empty());
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ModelServerCommands, DeleteSendsTheNameAndReportsRefusals) {
  fake_.reply("DELETE", "/api/delete", json_reply(200, ""));
  fake_.reply("DELETE", "/api/delete", json_reply(404, "{\"error\":\"model 'x' not found\"}\n"));
  EXPECT_TRUE(server().delete_ollama_model(fake_.url("//"), "qwen2.5:1.5b"));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/api/delete");
  EXPECT_EQ(requests[0].body, R"({"name":"qwen2.5:1.5b"})");

  EXPECT_EQ(server().delete_ollama_model(fake_.url(), "x"),
            std::unexpected(std::string("ลบโมเดลไม่สำเร็จ (404 Not Found): {\"error\":\"model 'x' not found\"}")));

  EXPECT_EQ(server().delete_ollama_model(refused_url(), "x"), std::unexpected(std::string("เชื่อมต่อ Ollama ไม่ได้")));
}

TEST_F(ModelServerCommands, StartOpensTheApplicationWhenItIsInstalled) {
  put_program(fs::perms::owner_all);
  EXPECT_TRUE(server({.installed = [] { return true; }}).start_ollama());
  EXPECT_EQ(app_opened_, 1);
  EXPECT_EQ(runtime_.detached_threads(), 0u);

  const auto failing = server({.installed = [] { return true; },
                               .open = []() -> std::expected<void, std::string> {
                                 return std::unexpected(std::string("No such file or directory (os error 2)"));
                               }});
  EXPECT_EQ(failing.start_ollama(),
            std::unexpected(std::string("เปิดแอป Ollama ไม่สำเร็จ: No such file or directory (os error 2)")));
}

TEST_F(ModelServerCommands, StartRunsTheProgramOrSaysWhyNot) {
  EXPECT_EQ(server().start_ollama(),
            std::unexpected(std::string("ยังไม่พบ Ollama ในเครื่อง กรุณาดาวน์โหลดแอป Ollama ก่อน")));

  put_program(fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(server().start_ollama(),
            std::unexpected(std::string("เปิดเซอร์วิส Ollama ไม่สำเร็จ: Permission denied (os error 13)")));

  fs::permissions(bin_ / "ollama", fs::perms::owner_all);
  EXPECT_TRUE(server().start_ollama());
  ASSERT_EQ(runtime_.detached_threads(), 1u);
  runtime_.take_detached_thread(0)();
  EXPECT_EQ(app_opened_, 0);
}

}  // namespace
}  // namespace quillora
