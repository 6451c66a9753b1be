// Requests to a model on the local model server: one chat turn with a cleaned
// answer, the choice among spelling candidates, and the warm-up that loads the
// model before it is needed. Every call blocks; run them on runtime workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/prompts.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace quillora {

inline constexpr std::string_view kOllamaUnreachable =
    "เชื่อมต่อ Ollama ไม่ได้ — กรุณาเปิดแอป/เซอร์วิส Ollama ก่อน หรือสลับไปโหมด Offline";
// The server took the request but gave no answer within the time-out.
inline constexpr std::string_view kOllamaTooSlow = "Ollama ตอบกลับช้าเกินกำหนด กรุณาลองใหม่อีกครั้ง";

// Time-outs of the calls whose callers do not choose their own.
struct OllamaOptions {
  std::chrono::milliseconds choice_timeout{3'000};
  std::chrono::milliseconds warm_up_timeout{60'000};
  std::chrono::milliseconds phrase_timeout{1'500};
};

// The configured server address without its trailing "/"s, then `api_path`.
std::string ollama_endpoint(std::string_view base_url, std::string_view api_path);

struct OllamaChatRequest {
  // The whole request: connection, sending, answer and body.
  std::chrono::milliseconds timeout;
  // Server address, model (by the typo level) and keep-alive come from here.
  SettingsSnapshot settings;
  std::string_view system_prompt;
  std::span<const ExamplePair> examples;
  std::string_view user_text;
  std::int32_t num_predict;
};

// The cleaned, non-empty answer, or a message for the user.
std::expected<std::string, std::string> ollama_chat(const OllamaChatRequest& request);

// Asks the model to pick one of `candidates` for the typed `word` after
// `context`. With `keep_original` the typed word itself is offered first.
// None means the typed word stays.
std::expected<std::optional<std::string>, std::string> ollama_choose_candidate(
    const SettingsSnapshot& settings, std::string_view context, std::string_view word,
    std::span<const std::string> candidates, bool keep_original, const OllamaOptions& options = {});

// The model's raw continuation of `prompt` (16 tokens at most), as the
// "response" of its answer ("" when there is none). Only a server on this
// machine is asked, through LOCAL_HTTP_CLIENT; the error says why there is
// no answer and is for logs of the caller's own, never for the user.
std::expected<std::string, std::string> ollama_generate_phrase(const SettingsSnapshot& settings,
                                                               std::string_view prompt,
                                                               const OllamaOptions& options = {});

// Has the server load the model of the typo level and keep it for 30 minutes.
// Any answer counts; only failing to reach the server is an error.
std::expected<void, std::string> ollama_warm_up(const SettingsSnapshot& settings, const OllamaOptions& options = {});

// Runs the warm-up on `runtime` without waiting for it; a failure is logged.
void ollama_warm_up_task(Runtime& runtime, SettingsSnapshot settings, OllamaOptions options = {});

}  // namespace quillora
