// The local model server panel: its status, starting it, pulling a model with
// live progress and deleting one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "net/http.h"
#include "runtime/runtime.h"

namespace quillora {

// The answer of check_ollama_status.
struct OllamaStatus {
  bool installed = false;
  bool running = false;
  std::vector<std::string> models = {};
  std::optional<std::string> error = {};

  bool operator==(const OllamaStatus&) const = default;
};
Json to_json(const OllamaStatus& status);

inline constexpr std::string_view kPullProgressEvent = "ollama-pull-progress";

// The payload of "ollama-pull-progress".
struct PullProgress {
  std::string model;
  std::string status;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  float percent = 0;
  bool done = false;

  bool operator==(const PullProgress&) const = default;
};
Json to_json(const PullProgress& progress);

using PullProgressSink = std::function<void(const PullProgress&)>;

struct ModelServerOptions {
  std::chrono::milliseconds status_timeout = std::chrono::seconds(2);
  std::chrono::milliseconds delete_timeout = std::chrono::seconds(10);
  // A pull's own client: connection set-up bounded, no overall time-out, and
  // like every client of the local server no redirects and no proxy.
  net::ClientProfile pull_client = [] {
    net::ClientProfile profile;
    profile.follow_redirects = false;
    profile.use_proxy = false;
    profile.connect_timeout = std::chrono::seconds(5);
    return profile;
  }();
  // Longest wait for the pull's answer head and then for each body piece.
  std::chrono::milliseconds pull_stall_limit = std::chrono::seconds(45);
  // Searched for the server program after PATH and before $HOME/.local/bin.
  std::vector<std::filesystem::path> program_folders = {"/opt/homebrew/bin", "/usr/local/bin"};
};

// One record of the streamed pull answer.
struct PullChunk {
  std::optional<std::string> status;
  std::optional<std::uint64_t> completed;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;
};

// An object, or an array of the four fields in order; null means absent.
// None for anything else, including a size that is not a non-negative integer.
std::optional<PullChunk> parse_pull_chunk(std::string_view line);

// The model names of a model-list answer; the error is "error decoding
// response body" when it is not one.
std::expected<std::vector<std::string>, std::string> parse_tags_response(std::string_view body);

// A pull record is a short line; a longer one is no record and is skipped.
inline constexpr std::size_t kMaxPullLineBytes = 64 * 1024;

// Progress events of one pull: a burst of this many at once, then this many a
// second; whatever a server sends, the pages get no more.
inline constexpr int kPullEventBurst = 8;
inline constexpr int kPullEventsPerSecond = 4;

// One pull's answer body: splits it into lines across pieces and turns records
// into progress events, sent when the status changes, when a layer completes
// and otherwise once per 256 KiB of growth, at the rate above: an event over
// the rate waits, the newest in place of an older one, until the rate allows
// it or the body ends.
class PullProgressStream {
 public:
  PullProgressStream(std::string model, PullProgressSink sink, Clock& clock = real_clock());

  // The error is "Ollama error: ..." when a record reports one.
  std::expected<void, std::string> feed(std::string_view piece);
  // The body ended: text after the last line feed is dropped and the final
  // "done" event is sent.
  void finish();

 private:
  std::expected<void, std::string> take_line(std::string_view line);

  std::string model_;
  PullProgressSink sink_;
  // The unfinished line, and whether it already grew past the limit (its
  // bytes are then dropped until its line feed).
  std::string buffer_;
  bool skipping_long_line_ = false;
  std::string last_status_;
  std::uint64_t last_completed_ = 0;
  // Sends `progress` when the rate allows, or keeps it as the one waiting.
  void send_or_hold(std::optional<PullProgress> progress);
  Clock& clock_;
  double allowance_ = kPullEventBurst;
  TimePoint allowance_at_;
  std::optional<PullProgress> waiting_;
};

// The server's desktop application, which only macOS has; the application
// wires it to the operating-system seam.
struct ServerApplication {
  std::function<bool()> installed = {};
  // The error is the system's description.
  std::function<std::expected<void, std::string>()> open = {};
};

// The four commands of the local server panel. Each call stands alone; any
// number may run at once.
class ModelServer {
 public:
  // `ai_client` serves the status query and the deletion; a pull builds a
  // client of its own. The started server program is reaped on `runtime`.
  ModelServer(const net::HttpClient& ai_client, ServerApplication application, Runtime& runtime,
              ModelServerOptions options = {});

  // Never fails: an unreachable server or an unusable answer is reported inside.
  OllamaStatus check_ollama_status(std::string_view url) const;
  // Opens the application, else starts the program found with "serve"; does
  // not wait for the server to come up.
  std::expected<void, std::string> start_ollama() const;
  // Returns once the download has finished; progress goes to `on_progress`.
  std::expected<void, std::string> pull_ollama_model(std::string_view url, std::string_view model,
                                                     const PullProgressSink& on_progress) const;
  std::expected<void, std::string> delete_ollama_model(std::string_view url, std::string_view model) const;

  bool is_ollama_installed() const;
  std::optional<std::filesystem::path> find_ollama_binary() const;

 private:
  const net::HttpClient& ai_client_;
  ServerApplication application_;
  Runtime& runtime_;
  ModelServerOptions options_;
};

}  // namespace quillora
