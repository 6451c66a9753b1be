/*
 * Sends the configured model four kinds of request: a chat, a choice among candidate words, a
 * phrase continuation and a warm-up. ollama_chat carries the chat protocol, with one retry for
 * servers that refuse the "think" key, and ollama_choose_candidate builds on it, mapping the
 * numbered answer back to a candidate. ollama_generate_phrase goes its own way, through the client
 * reserved for this machine. Settings are not changed; a differing keep-alive goes into a copy or
 * directly into the body. Failures come back as text for the caller.
 */
#include "ai/ollama.h"

#include <charconv>
#include <utility>

#include "ai/http_clients.h"
#include "ai/sanitize.h"
#include "base/diag.h"
#include "base/json.h"
#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kReadFailed = "อ่านผลลัพธ์จาก Ollama ไม่สำเร็จ: ";
constexpr std::string_view kEmptyAnswer = "Ollama ตอบกลับมาเป็นข้อความว่าง";
// How long the server keeps a model loaded after a choice or a warm-up.
constexpr std::string_view kKeepLoadedFor = "30m";
// The expected answer is just an option number, so a few tokens are enough and a talkative model
// is cut short.
constexpr std::int32_t kChoiceTokens = 4;
constexpr std::int32_t kPhraseTokens = 16;

// The model the typo level forces, or the configured one.
std::string model_of_level(const SettingsSnapshot& settings) {
  return apply_ai_mode_model(settings).ollama_model;
}

// Temperature 0 makes the model favour its likeliest answer, so equal inputs tend to give equal
// results.
Json chat_body(const OllamaChatRequest& request, bool with_think) {
  Json options = Json::object();
  options["temperature"] = json_float(0.0F);
  options["top_p"] = json_float(0.9F);
  options["num_predict"] = request.num_predict;

  Json messages = Json::array();
  const auto add = [&messages](std::string_view role, std::string_view content) {
    Json message = Json::object();
    message["role"] = role;
    message["content"] = content;
    messages.push_back(std::move(message));
  };
  // The order matters: instructions, then the examples as finished question-and-answer turns, and
  // the real text last, so that it is the turn the model answers.
  add("system", request.system_prompt);
  for (const ExamplePair& pair : request.examples) {
    add("user", pair.user);
    add("assistant", pair.answer);
  }
  add("user", request.user_text);

  Json body = Json::object();
  body["model"] = model_of_level(request.settings);
  body["stream"] = false;
  // For the retry the key is left out altogether, since a server that rejects it would reject any
  // value.
  if (with_think) body["think"] = false;
  body["keep_alive"] = request.settings.ollama_keep_alive;
  body["options"] = std::move(options);
  body["messages"] = std::move(messages);
  return body;
}

net::Response post_json(const net::HttpClient& client, const std::string& url, const Json& body,
                        std::chrono::milliseconds timeout) {
  net::Request request = json_request("POST", url, body);
  request.timeout = timeout;
  return client.send(request);
}

// Servers that cannot turn thinking off reject the key with a 400 naming it.
bool rejects_think_key(const net::Response& response, std::string_view body) {
  // Both tests are needed: a 400 can have other causes, which the same request without the key
  // would not cure.
  return response.status == 400 && !body.empty() && ascii_lower(body).find("think") != std::string::npos;
}

// Why a request got no answer: a server that took it and stayed silent is
// slow, not unreachable.
std::string unanswered_text(const net::Response& response) {
  // A time-out before the request was sent, such as while connecting, still counts as unreachable.
  return std::string(response.timed_out() && response.request_sent ? kOllamaTooSlow : kOllamaUnreachable);
}

// `content` of `message`; "" when `message` is absent or null.
std::optional<std::string> chat_answer_content(std::string_view body) {
  // None means the answer has the wrong shape and becomes a read error; an empty string is a
  // well-formed answer without text.
  const auto json = parse_json(body);
  if (!json || !json->is_object()) return std::nullopt;
  const auto message = json->find("message");
  if (message == json->end() || message->is_null()) return std::string();
  if (!message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

// The first run of ASCII digits in the answer, as the option number.
std::optional<std::uint64_t> option_number(std::string_view answer) {
  // Words around the number do not matter: "Option 12." gives 12, and "2 or 3" gives 2.
  const std::size_t start = answer.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = answer.find_first_not_of("0123456789", start);
  if (end == std::string_view::npos) end = answer.size();
  std::uint64_t k = 0;
  const auto [ptr, ec] = std::from_chars(answer.data() + start, answer.data() + end, k);
  // A run of digits too long for 64 bits gives no number rather than a wrapped one.
  if (ec != std::errc{} || ptr != answer.data() + end) return std::nullopt;
  return k;
}

}  // namespace

// The path brings its own slash, so "base//" and "/api/chat" give "base/api/chat".
std::string ollama_endpoint(std::string_view base_url, std::string_view api_path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  std::string url(base_url);
  url += api_path;
  return url;
}

std::expected<std::string, std::string> ollama_chat(const OllamaChatRequest& request) {
  const net::HttpClient* client = AI_HTTP_CLIENT();
  if (client == nullptr) return std::unexpected(std::string(kOllamaUnreachable));
  const std::string url = ollama_endpoint(request.settings.ollama_url, "/api/chat");

  net::Response response = post_json(*client, url, chat_body(request, true), request.timeout);
  bool retried = false;
  // Runs at most twice: `retried` lets the request without "think" go out once, and a second
  // refusal is returned as the error.
  for (;;) {
    if (!response.status) return std::unexpected(unanswered_text(response));
    const int status = *response.status;
    if (is_success_status(status)) break;
    const std::string body = refused_body(response);
    if (!retried && rejects_think_key(response, body)) {
      retried = true;
      // The retry gets the full time-out again, so a call can last about twice request.timeout.
      response = post_json(*client, url, chat_body(request, false), request.timeout);
      continue;
    }
    return std::unexpected("Ollama error (" + net::status_text(status) + "): " + shown_error_body(body));
  }

  // Success was judged by the status alone; the body may still have broken off while being read.
  if (!response.ok()) return std::unexpected(std::string(kReadFailed) + response.description);
  const auto content = chat_answer_content(response.body);
  if (!content) return std::unexpected(std::string(kReadFailed) + std::string(kUndecodableBody));
  std::string answer = sanitize_ai_output(*content, request.user_text);
  // Tested after sanitizing, so an answer of which nothing remains also counts as empty.
  if (answer.empty()) return std::unexpected(std::string(kEmptyAnswer));
  return answer;
}

std::expected<std::optional<std::string>, std::string> ollama_choose_candidate(
    const SettingsSnapshot& settings, std::string_view context, std::string_view word,
    std::span<const std::string> candidates, bool keep_original, const OllamaOptions& options) {
  // The options are numbered from 1 in this order, and the index arithmetic below relies on it.
  const std::vector<std::string> choices = ollama_choice_options(word, candidates, keep_original);
  const std::string user_text = ollama_choice_user_text(context, word, choices);
  SettingsSnapshot copy = settings;
  // Choices come in bursts while the user types; keep the model loaded.
  copy.ollama_keep_alive = kKeepLoadedFor;
  const PromptSet prompts = ollama_choice_prompt_set(keep_original);

  auto answer = ollama_chat({
      .timeout = options.choice_timeout,
      .settings = std::move(copy),
      .system_prompt = prompts.system,
      .examples = prompts.examples,
      .user_text = user_text,
      .num_predict = kChoiceTokens,
  });
  if (!answer) return std::unexpected(std::move(answer.error()));

  const auto k = option_number(*answer);
  // A missing, zero or too large number means no choice, which is a normal result and not an
  // error.
  if (!k || *k == 0 || *k > choices.size()) return std::nullopt;
  // Option 1 is the typed word itself, or the last option says none is right.
  if (keep_original) {
    if (*k == 1) return std::nullopt;
    // The typed word takes option 1, so option 2 is candidates[0], hence the offset of 2.
    return candidates[*k - 2];
  }
  // With two candidates there are three options: 1 and 2 give candidates[0] and candidates[1], and
  // 3 means none.
  if (*k == choices.size()) return std::nullopt;
  return candidates[*k - 1];
}

std::expected<std::string, std::string> ollama_generate_phrase(const SettingsSnapshot& settings,
                                                               std::string_view prompt, const OllamaOptions& options) {
  // Stricter than ollama_chat, which uses whatever address is configured: a host off this machine
  // is refused before anything is sent. The request is then built from the parsed URL, so the
  // address checked is the one used.
  const std::optional<net::Url> url = local_url(settings.ollama_url);
  const net::HttpClient* client = LOCAL_HTTP_CLIENT();
  if (!url || client == nullptr) return std::unexpected("no local model server");
  Json generation_options = Json::object();
  generation_options["temperature"] = json_float(0.0F);
  generation_options["num_predict"] = kPhraseTokens;
  Json body = Json::object();
  body["model"] = model_of_level(settings);
  body["prompt"] = prompt;
  // The model continues the text itself, without a chat template.
  body["raw"] = true;
  body["stream"] = false;
  body["keep_alive"] = settings.ollama_keep_alive;
  body["options"] = std::move(generation_options);

  const net::Response response =
      post_json(*client, ollama_endpoint(url->text(), "/api/generate"), body, options.phrase_timeout);
  if (!response.status) return std::unexpected(unanswered_text(response));
  if (!is_success_status(*response.status)) return std::unexpected("status " + net::status_text(*response.status));
  if (!response.ok()) return std::unexpected(response.description);
  const auto json = parse_json(response.body);
  if (!json) return std::unexpected(std::string(kUndecodableBody));
  // An answer without a text "response" gives an empty phrase; only a body that is not JSON is an
  // error.
  const auto found = json->is_object() ? json->find("response") : json->end();
  if (found == json->end() || !found->is_string()) return std::string();
  return found->get<std::string>();
}

std::expected<void, std::string> ollama_warm_up(const SettingsSnapshot& settings, const OllamaOptions& options) {
  const net::HttpClient* client = AI_HTTP_CLIENT();
  if (client == nullptr) return std::unexpected(std::string(kOllamaUnreachable));
  Json body = Json::object();
  body["keep_alive"] = kKeepLoadedFor;
  body["model"] = model_of_level(settings);
  // Without a prompt the server only loads the model.
  const net::Response response =
      post_json(*client, ollama_endpoint(settings.ollama_url, "/api/generate"), body, options.warm_up_timeout);
  // Any status counts as an answer; only a server that gave none is reported.
  if (!response.status) return std::unexpected(unanswered_text(response));
  return {};
}

// The settings and options are moved or copied into the task, which may run after the caller has
// returned. Nobody waits for the result, so a failure is only logged.
void ollama_warm_up_task(Runtime& runtime, SettingsSnapshot settings, OllamaOptions options) {
  runtime.spawn([settings = std::move(settings), options] {
    if (auto done = ollama_warm_up(settings, options); !done) {
      log_line("Ollama warm-up failed: " + done.error());
    }
  });
}

}  // namespace quillora
