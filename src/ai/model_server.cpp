/*
 * Turns an Ollama server's answers into panel results, and its failures into messages for the
 * user. The commands sort an outcome in order: no status, a refusing status, then, where the body
 * matters, one that broke off or cannot be parsed. A pull streams its body through
 * PullProgressStream: feed cuts pieces into lines, take_line picks the records worth reporting,
 * and send_or_hold limits how fast they reach the sink. finish comes last, after a body that ended
 * well. Both answer parsers rest on read_record, which takes a record as an object or an array.
 */
#include "ai/model_server.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "ai/http_clients.h"
#include "ai/ollama.h"
#include "ai/server_program.h"
#include "base/text.h"

namespace quillora {
namespace {

// A pull sends at least one progress event per this much growth of `completed`.
constexpr std::uint64_t kProgressStep = 256 * 1024;

// A record field: absent and null are the same; a value of the wrong kind
// rejects the whole record.
template <typename T>
bool read_optional(const ParsedJson& value, std::optional<T>& out) {
  // Success without touching `out`, so the field stays empty.
  if (value.is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
  } else {
    // Negative and fractional numbers are refused here, so -1 or 1.5 rejects the record instead of
    // being converted.
    if (!value.is_number_unsigned()) return false;
    out = value.get<std::uint64_t>();
  }
  return true;
}

// Either form of a record: an object with named keys (others ignored), or an
// array holding exactly the fields in order. `read` gets each field's value.
template <typename Read>
bool read_record(const ParsedJson& value, std::initializer_list<std::string_view> keys, Read&& read) {
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto found = value.find(std::string(keys.begin()[i]));
      // A missing key is passed on as null, which leaves the decision to `read`: read_optional
      // accepts it, while the model-name reader refuses it.
      if (!read(i, found == value.end() ? ParsedJson() : *found)) return false;
    }
    return true;
  }
  // The length must match exactly. For the four pull fields, ["x", 1, 2, null] is a record and
  // ["x", 1, 2] is not.
  if (value.is_array() && value.size() == keys.size()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!read(i, value[i])) return false;
    }
    return true;
  }
  return false;
}

constexpr std::string_view kPullUnreachable =
    "เชื่อมต่อ Ollama ไม่ได้ — กรุณาเปิดแอป Ollama ก่อนดาวน์โหลดโมเดล";
// The text names the default of pull_stall_limit, so the two have to be changed together.
constexpr std::string_view kPullStalled = "การดาวน์โหลดจาก Ollama ค้างนานเกิน 45 วินาที กรุณาลองใหม่อีกครั้ง";

// "{what} (404 Not Found): {body}" for a request the server refused;
// without a body, "{what} (404 Not Found)".
std::string refusal_text(std::string_view what, const net::Response& response) {
  // Needs an answer with a status; callers rule out a missing one first.
  std::string text = std::string(what) + " (" + net::status_text(*response.status) + ")";
  const std::string body = shown_error_body(refused_body(response));
  if (!body.empty()) text += ": " + body;
  return text;
}

// A total of 0 means the size is not known yet and gives 0 instead of a division by zero. 50 of
// 200 gives 25; 300 of 200 would give 150 and is capped at 100.
float percent_of(std::uint64_t completed, std::uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(completed) / static_cast<double>(total) * 100.0;
  return static_cast<float>(std::min(percent, 100.0));
}

}  // namespace

Json to_json(const OllamaStatus& status) {
  Json json = Json::object();
  json["installed"] = status.installed;
  json["running"] = status.running;
  json["models"] = status.models;
  json["error"] = status.error ? Json(*status.error) : Json();
  return json;
}

Json to_json(const PullProgress& progress) {
  Json json = Json::object();
  json["model"] = progress.model;
  json["status"] = progress.status;
  json["completed"] = progress.completed;
  json["total"] = progress.total;
  json["percent"] = json_float(progress.percent);
  json["done"] = progress.done;
  return json;
}

std::optional<PullChunk> parse_pull_chunk(std::string_view line) {
  const auto json = parse_json(line);
  if (!json) return std::nullopt;
  PullChunk chunk;
  const bool ok = read_record(*json, {"status", "completed", "total", "error"}, [&](std::size_t i, const ParsedJson& v) {
    switch (i) {
      case 0: return read_optional(v, chunk.status);
      case 1: return read_optional(v, chunk.completed);
      case 2: return read_optional(v, chunk.total);
      default: return read_optional(v, chunk.error);
    }
  });
  // Fields read before the bad one are already in `chunk`, so the whole of it is dropped.
  if (!ok) return std::nullopt;
  return chunk;
}

std::expected<std::vector<std::string>, std::string> parse_tags_response(std::string_view body) {
  const auto json = parse_json(body);
  if (!json) return std::unexpected(std::string(kUndecodableBody));
  std::vector<std::string> names;
  const auto read_model = [&](const ParsedJson& model) {
    return read_record(model, {"name"}, [&](std::size_t, const ParsedJson& name) {
      if (!name.is_string()) return false;
      names.push_back(name.get<std::string>());
      return true;
    });
  };
  const bool ok = read_record(*json, {"models"}, [&](std::size_t, const ParsedJson& models) {
    // A null or missing list is a valid answer with no models.
    if (models.is_null()) return true;
    // all_of stops at the first bad model; the names gathered so far are then discarded with the
    // error below.
    return models.is_array() && std::ranges::all_of(models, read_model);
  });
  if (!ok) return std::unexpected(std::string(kUndecodableBody));
  return names;
}

PullProgressStream::PullProgressStream(std::string model, PullProgressSink sink, Clock& clock)
    : model_(std::move(model)), sink_(std::move(sink)), clock_(clock), allowance_at_(clock.now()) {}

// A token bucket: allowance_ counts the events that may go out now, refills with time and never
// exceeds the burst. Called without a progress, it only tries to release the waiting event.
void PullProgressStream::send_or_hold(std::optional<PullProgress> progress) {
  // The newer event replaces a waiting one, so a slow rate loses intermediate states but not the
  // latest.
  if (progress) waiting_ = std::move(progress);
  if (!waiting_) return;
  const TimePoint now = clock_.now();
  const double seconds = std::chrono::duration<double>(now - allowance_at_).count();
  // With 0.5 left and 0.25 s passed, the allowance is 0.5 + 0.25 * 4 = 1.5; one event goes out and
  // 0.5 remains.
  allowance_ = std::min<double>(kPullEventBurst, allowance_ + seconds * kPullEventsPerSecond);
  // Moved forward even when nothing is sent, since the time up to now has already been credited
  // and must not count twice.
  allowance_at_ = now;
  if (allowance_ < 1) return;
  allowance_ -= 1;
  // The exchange empties waiting_ before the sink runs, so the same event is not sent again.
  sink_(*std::exchange(waiting_, std::nullopt));
}

std::expected<void, std::string> PullProgressStream::feed(std::string_view piece) {
  // Bytes are kept until their line is whole, so a character split between
  // two pieces still decodes; a line feed byte never occurs inside one. Only
  // the new bytes are searched for line feeds.
  for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
    // buffer_ holds the line's earlier pieces and `end` counts its bytes in this one, so the sum
    // is the full length. A line of exactly 65536 bytes is still read; one byte more drops it.
    if (skipping_long_line_ || buffer_.size() + end > kMaxPullLineBytes) {
      // The overlong line ends at this line feed, so reading resumes with the next line.
      skipping_long_line_ = false;
    } else {
      buffer_.append(piece.substr(0, end));
      auto taken = take_line(buffer_);
      if (!taken) return taken;
    }
    buffer_.clear();
  }
  // What is left has no line feed yet. Checking it here bounds the memory used even when the
  // server never ends its line.
  if (!skipping_long_line_ && buffer_.size() + piece.size() > kMaxPullLineBytes) {
    skipping_long_line_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
  }
  if (!skipping_long_line_) buffer_.append(piece);
  return {};
}

// Blank lines and lines that are no record are skipped without an error, so one odd line does not
// end the pull. Only a record with an error field does.
std::expected<void, std::string> PullProgressStream::take_line(std::string_view raw) {
  const std::string text = sanitize_utf8(raw);
  const std::string_view line = trim(text);
  if (line.empty()) return {};
  const auto chunk = parse_pull_chunk(line);
  if (!chunk) return {};
  if (chunk->error) return std::unexpected("Ollama error: " + shown_error_body(*chunk->error));

  // Absent fields count as an empty status and zero sizes.
  PullProgress progress{.model = model_,
                        .status = chunk->status.value_or(""),
                        .completed = chunk->completed.value_or(0),
                        .total = chunk->total.value_or(0)};
  progress.percent = percent_of(progress.completed, progress.total);
  const bool status_changed = progress.status != last_status_;
  // A total of 0 is not a complete layer, or every record without sizes would count as one.
  const bool layer_complete = progress.total >= 1 && progress.completed >= progress.total;
  // Sizes are unsigned, so a drop, as when the next layer starts again from 0, must be caught
  // before subtracting; it would otherwise wrap to a huge growth.
  const std::uint64_t grown = progress.completed > last_completed_ ? progress.completed - last_completed_ : 0;
  if (status_changed || layer_complete || grown >= kProgressStep) {
    // The marks move when an event is passed on, even if the rate then holds it back. From a mark
    // of 0, sizes of 100000 and 200000 are passed over and 300000 is reported, as it exceeds
    // 262144.
    last_status_ = progress.status;
    last_completed_ = progress.completed;
    send_or_hold(std::move(progress));
  } else {
    // No timer releases a waiting event, so each further record is used as an occasion to try.
    send_or_hold(std::nullopt);
  }
  return {};
}

void PullProgressStream::finish() {
  buffer_.clear();
  skipping_long_line_ = false;
  // The last state before the end, whatever the rate.
  if (waiting_) sink_(*std::exchange(waiting_, std::nullopt));
  // The closing event has fixed numbers and bypasses the rate, so a page can rely on seeing 100
  // percent and `done`.
  sink_(PullProgress{.model = model_, .status = "success", .completed = 100, .total = 100, .percent = 100, .done = true});
}

// The client and the runtime are kept by reference and must outlive this object.
ModelServer::ModelServer(const net::HttpClient& ai_client, ServerApplication application, Runtime& runtime,
                         ModelServerOptions options)
    : ai_client_(ai_client), application_(std::move(application)), runtime_(runtime), options_(std::move(options)) {}

bool ModelServer::is_ollama_installed() const { return application_.installed() || find_ollama_binary(); }

std::optional<std::filesystem::path> ModelServer::find_ollama_binary() const {
  return quillora::find_ollama_binary(options_.program_folders);
}

OllamaStatus ModelServer::check_ollama_status(std::string_view url) const {
  // The installation is looked up only when the query fails; a server that gave a usable list is
  // taken as installed.
  const auto unreachable = [&](std::string error) {
    return OllamaStatus{.installed = is_ollama_installed(), .error = std::move(error)};
  };
  net::Request request;
  request.url = ollama_endpoint(url, "/api/tags");
  request.timeout = options_.status_timeout;
  const auto response = ai_client_.send(request);
  if (!response.status) return unreachable(response.description);
  if (!is_success_status(*response.status)) return unreachable("HTTP " + net::status_text(*response.status));
  // A good status can arrive before the body breaks off, so the status alone does not prove the
  // answer whole.
  if (!response.ok()) return unreachable("Invalid Ollama response: " + response.description);
  auto names = parse_tags_response(response.body);
  if (!names) return unreachable("Invalid Ollama response: " + names.error());
  return OllamaStatus{.installed = true, .running = true, .models = std::move(*names)};
}

std::expected<void, std::string> ModelServer::start_ollama() const {
  // The application takes precedence: if it is installed but does not open, the error is returned
  // and no program is searched for.
  if (application_.installed()) {
    if (auto opened = application_.open(); !opened) {
      return std::unexpected("เปิดแอป Ollama ไม่สำเร็จ: " + opened.error());
    }
    return {};
  }
  const auto program = find_ollama_binary();
  if (!program) return std::unexpected(std::string("ยังไม่พบ Ollama ในเครื่อง กรุณาดาวน์โหลดแอป Ollama ก่อน"));
  if (auto started = start_server_program(*program, runtime_); !started) {
    return std::unexpected("เปิดเซอร์วิส Ollama ไม่สำเร็จ: " + started.error());
  }
  return {};
}

std::expected<void, std::string> ModelServer::pull_ollama_model(std::string_view url, std::string_view model,
                                                                const PullProgressSink& on_progress) const {
  const auto client = net::HttpClient::create(options_.pull_client);
  if (!client) return std::unexpected("HTTP client error: " + client.error());

  // Made anew for each pull, so the rate, the last status and the partial line start fresh.
  PullProgressStream progress{std::string(model), on_progress, runtime_.clock()};
  // The callback can return only a bool, so the text of an error record is carried out through
  // this variable.
  std::optional<std::string> record_error;
  const net::Stream stream{.on_piece =
                               [&](const net::Response&, std::string_view piece) {
                                 auto fed = progress.feed(piece);
                                 if (!fed) record_error = std::move(fed.error());
                                 return fed.has_value();
                               },
                           .stall_limit = options_.pull_stall_limit};
  Json body = Json::object();
  body["name"] = model;
  body["stream"] = true;
  auto request = json_request("POST", ollama_endpoint(url, "/api/pull"), body);
  // A pull streams for as long as the download takes; its line buffer is bounded instead.
  request.body_limit = net::kNoBodyLimit;
  const auto response = client->send_streamed(request, stream);

  // Tested before the response, because a transfer stopped by our own callback may look like a
  // failure there, and the server's message says more.
  if (record_error) return std::unexpected(std::move(*record_error));
  // The stall limit covers the wait for the head as well as for the body, so this goes before the
  // missing status, which would report an unreachable server.
  if (response.failure == net::Failure::stalled) return std::unexpected(std::string(kPullStalled));
  if (!response.status) return std::unexpected(std::string(kPullUnreachable));
  if (!is_success_status(*response.status)) {
    return std::unexpected(refusal_text("ดาวน์โหลดโมเดลไม่สำเร็จ", response));
  }
  if (!response.ok()) return std::unexpected("การดาวน์โหลดขัดข้อง: " + response.description);
  // Reached only after a complete, successful body, so a failed pull sends no "done" event.
  progress.finish();
  return {};
}

std::expected<void, std::string> ModelServer::delete_ollama_model(std::string_view url, std::string_view model) const {
  Json body = Json::object();
  body["name"] = model;
  auto request = json_request("DELETE", ollama_endpoint(url, "/api/delete"), body);
  request.timeout = options_.delete_timeout;
  const auto response = ai_client_.send(request);
  // The status decides the result; the body is used only to explain a refusal.
  if (!response.status) return std::unexpected(std::string("เชื่อมต่อ Ollama ไม่ได้"));
  if (!is_success_status(*response.status)) return std::unexpected(refusal_text("ลบโมเดลไม่สำเร็จ", response));
  return {};
}

}  // namespace quillora
