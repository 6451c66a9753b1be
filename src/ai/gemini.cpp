/*
 * Sends text to Gemini and returns either a cleaned answer or an error. A single request builds a
 * JSON body, posts it, sorts a refused status, checks the shape of the reply and then takes one
 * text from it. The fallback wraps that request and reads the temporary mark of its error to
 * decide whether a second model is asked. The word choice goes through the same fallback and then
 * judges the answer against the typed word. Calls are described by views, so the caller's strings
 * must live until the call returns.
 */
#include "ai/gemini.h"

#include <array>
#include <utility>

#include "ai/http_clients.h"
#include "ai/sanitize.h"
#include "base/diag.h"
#include "base/json.h"
#include "base/text.h"
#include "memory/learning.h"
#include "net/url.h"

namespace quillora {
namespace {

constexpr std::string_view kGeminiKeyMissing =
    "ยังไม่ได้ใส่ Gemini API Key — ตั้งค่าได้ที่แท็บ 'ตั้งค่า AI' ระดับ Max";
constexpr std::string_view kTimedOut = "Gemini ตอบกลับช้าเกินกำหนด กรุณาลองใหม่อีกครั้ง";
constexpr std::string_view kUnreachable = "เชื่อมต่อ Gemini ไม่ได้ — โปรดตรวจสอบอินเทอร์เน็ต";
constexpr std::string_view kKeyRejected =
    "Gemini API Key ไม่ถูกต้องหรือไม่มีสิทธิ์ใช้งาน — กรุณาตรวจสอบคีย์อีกครั้ง";
constexpr std::string_view kQuota = "ใช้งานเกินโควตาต่อนาทีของโหมดฟรี กรุณารอสักครู่แล้วลองใหม่";
constexpr std::string_view kBusy = "เซิร์ฟเวอร์ Gemini รุ่นนี้คนใช้แน่นชั่วคราว กรุณาลองใหม่สักครู่";
constexpr std::string_view kReadFailed = "อ่านผลลัพธ์จาก Gemini ไม่สำเร็จ: ";
constexpr std::string_view kEmptyAnswer = "Gemini ตอบกลับมาเป็นข้อความว่าง";

GeminiError final_error(std::string message) { return {.message = std::move(message), .temporary = false}; }
GeminiError temporary_error(std::string_view message) { return {.message = std::string(message), .temporary = true}; }

Json text_parts(std::string_view text) {
  Json part = Json::object();
  part["text"] = text;
  return Json::array({std::move(part)});
}

Json content(std::string_view role, std::string_view text) {
  Json turn = Json::object();
  turn["role"] = role;
  turn["parts"] = text_parts(text);
  return turn;
}

// The examples go in as finished user and model turns ahead of the real text, so the last turn is
// the one left to answer. Two examples make five entries in contents.
Json request_body(const GeminiCall& call) {
  Json system = Json::object();
  system["parts"] = text_parts(call.system_prompt);

  Json contents = Json::array();
  for (const ExamplePair& pair : call.examples) {
    contents.push_back(content("user", pair.user));
    contents.push_back(content("model", pair.answer));
  }
  contents.push_back(content("user", call.user_text));

  Json body = Json::object();
  body["systemInstruction"] = std::move(system);
  body["contents"] = std::move(contents);
  // The level is looked up under the normalised name, though the URL uses call.model as given. A
  // model without a level gets no generationConfig at all.
  if (const auto level = gemini_thinking_level(normalize_gemini_model(call.model))) {
    Json thinking = Json::object();
    thinking["thinkingLevel"] = *level;
    Json config = Json::object();
    config["thinkingConfig"] = std::move(thinking);
    body["generationConfig"] = std::move(config);
  }
  return body;
}

std::string generate_url(std::string_view base_url, std::string_view model) {
  // One path segment whatever the name holds, so a typed name can neither
  // climb the path nor add a query.
  return std::string(base_url) + "/v1beta/models/" + net::encode_path_segment(model) + ":generateContent";
}

// `body` is searched whole; an error text shows it through shown_error_body,
// without the key in case a proxy echoed the request's headers.
GeminiError status_error(int status, std::string_view body, std::string_view api_key) {
  // Only 429 and 503 are temporary. Every other status, 500 included, is final and keeps the
  // fallback from trying the second model.
  switch (status) {
    case 400:
      if (body.find("API_KEY_INVALID") != std::string_view::npos ||
          body.find("API key not valid") != std::string_view::npos) {
        return final_error(std::string(kKeyRejected));
      }
      return final_error("Gemini ปฏิเสธคำขอ (400): " + shown_error_body(body, api_key));
    case 401:
    case 403:
      return final_error(std::string(kKeyRejected));
    case 429:
      return temporary_error(kQuota);
    case 503:
      return temporary_error(kBusy);
    default:
      return final_error("Gemini error (" + net::status_text(status) + "): " + shown_error_body(body, api_key));
  }
}

// Takes a pointer to a type check such as is_array. A missing key and a null both pass, so callers
// must still test for them before they use the value.
bool absent_or(const ParsedJson& object, std::string_view key, bool (ParsedJson::*is_type)() const noexcept) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() || ((*found).*is_type)();
}

// Every candidate and part must have the shape of the service's answer, even
// those that are not used; any key may be absent or null.
bool is_generate_response(const ParsedJson& json) {
  if (!json.is_object() || !absent_or(json, "candidates", &ParsedJson::is_array)) return false;
  const auto candidates = json.find("candidates");
  // A missing or null list of candidates is a valid shape; it leads to the empty-answer error
  // later rather than the undecodable one.
  if (candidates == json.end() || candidates->is_null()) return true;
  for (const ParsedJson& candidate : *candidates) {
    if (!candidate.is_object() || !absent_or(candidate, "content", &ParsedJson::is_object)) return false;
    const auto content = candidate.find("content");
    if (content == candidate.end() || content->is_null()) continue;
    if (!absent_or(*content, "parts", &ParsedJson::is_array)) return false;
    const auto parts = content->find("parts");
    if (parts == content->end() || parts->is_null()) continue;
    for (const ParsedJson& part : *parts) {
      if (!part.is_object() || !absent_or(part, "text", &ParsedJson::is_string) ||
          !absent_or(part, "thought", &ParsedJson::is_boolean)) {
        return false;
      }
    }
  }
  return true;
}

// The first candidate's first part that is not a thought and has text.
std::string first_answer_text(const ParsedJson& response) {
  // Relies on is_generate_response having passed: a text that is present and not null is then a
  // string, and candidates and parts are arrays.
  const auto candidates = response.find("candidates");
  if (candidates == response.end() || candidates->is_null() || candidates->empty()) return {};
  const ParsedJson& first = candidates->front();
  const auto content = first.find("content");
  if (content == first.end() || content->is_null()) return {};
  const auto parts = content->find("parts");
  if (parts == content->end() || parts->is_null()) return {};
  // With a thought "a", then an empty text, then "b" and "c", the result is "b"; parts are not
  // joined.
  for (const ParsedJson& part : *parts) {
    const auto thought = part.find("thought");
    if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) continue;
    const auto text = part.find("text");
    if (text == part.end() || text->is_null()) continue;
    std::string value = text->get<std::string>();
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

std::string normalize_gemini_model(std::string_view model) {
  const std::string_view name = trim(model);
  // The retired lite name becomes the primary model and the other retired name the second one. A
  // name not listed here passes through trimmed, with no check that such a model exists.
  if (name.empty() || name == "gemini-2.5-flash-lite") return std::string(kGeminiPrimaryModel);
  if (name == "gemini-2.5-flash") return std::string(kGeminiSecondModel);
  return std::string(name);
}

std::optional<std::string_view> gemini_thinking_level(std::string_view model) {
  // These exact names must be tested before the prefixes below, since "gemini-3" matches them too
  // and would give "low". The name is compared as given, so request_body normalises it first.
  if (model == "gemini-3.5-flash-lite" || model == "gemini-3.1-flash-lite") return "minimal";
  // "gemini-3.6-flash", "gemini-3.8-flash" and every later generation.
  if (model.starts_with("gemini-3") || model.starts_with("gemini-4")) return "low";
  return std::nullopt;
}

GeminiOutcome gemini_generate(const GeminiCall& call, const GeminiOptions& options) {
  const net::HttpClient* client = GEMINI_HTTP_CLIENT();
  if (client == nullptr) return std::unexpected(final_error(std::string(kUnreachable)));
  // A key with a byte outside tab and visible ASCII is refused by the client
  // before anything is sent, and counts as a send failure.
  const net::Response response = client->send({
      .method = "POST",
      .url = generate_url(options.base_url, call.model),
      .headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", std::string(call.api_key)}},
      .body = dump_compact(request_body(call)),
      .timeout = call.timeout,
  });

  // Without a status there is no HTTP reply to sort. Of these failures, a time-out alone lets the
  // fallback try the other model.
  if (!response.status) {
    if (response.timed_out()) return std::unexpected(temporary_error(kTimedOut));
    return std::unexpected(final_error(std::string(kUnreachable)));
  }
  const int status = *response.status;
  if (!is_success_status(status)) {
    return std::unexpected(status_error(status, refused_body(response), trim(call.api_key)));
  }

  if (!response.ok()) return std::unexpected(final_error(std::string(kReadFailed) + response.description));
  const auto json = parse_json(response.body);
  if (!json || !is_generate_response(*json)) {
    return std::unexpected(final_error(std::string(kReadFailed) + std::string(kUndecodableBody)));
  }
  std::string answer = sanitize_ai_output(first_answer_text(*json), call.user_text);
  // Checked after cleaning, so a reply that sanitize_ai_output reduces to nothing is an error, and
  // a successful outcome is never empty.
  if (answer.empty()) return std::unexpected(final_error(std::string(kEmptyAnswer)));
  return answer;
}

std::expected<GeminiAnswer, std::string> gemini_fix_with_fallback(const GeminiCall& call,
                                                                   const GeminiOptions& options) {
  const std::string_view key = trim(call.api_key);
  if (key.empty()) return std::unexpected(std::string(kGeminiKeyMissing));

  const std::string first = normalize_gemini_model(call.model);
  // The two names always differ: the primary model is followed by the second, and any other model
  // by the primary.
  const std::string second(first == kGeminiPrimaryModel ? kGeminiSecondModel : kGeminiPrimaryModel);
  std::string last_message;
  // At most two requests are made. Each is given the full call.timeout, so a limit of 7 seconds
  // can mean about 14 in all.
  for (const std::string& model : std::array{first, second}) {
    GeminiCall attempt = call;
    attempt.api_key = key;
    attempt.model = model;
    GeminiOutcome outcome = gemini_generate(attempt, options);
    if (outcome) {
      if (model != first) log_line("Gemini fell back from " + first + " to " + model);
      return GeminiAnswer{.text = std::move(*outcome), .model = model};
    }
    // A final error is returned at once; a rejected key, for one, would be sent again unchanged to
    // the other model.
    if (!outcome.error().temporary) return std::unexpected(std::move(outcome.error().message));
    log_line("Gemini " + model + " temporary error: " + outcome.error().message);
    last_message = std::move(outcome.error().message);
  }
  // Reached only when both models failed temporarily; the second one's message is returned, and
  // the first one's is only logged.
  return std::unexpected(std::move(last_message));
}

// An error means no answer was obtained; an empty optional means there was one but the typed word
// stays. The candidates only shape the prompt: an answer outside the list is accepted if it passes
// the checks below.
std::expected<std::optional<GeminiAnswer>, std::string> gemini_choose_candidate(
    std::string_view api_key, std::string_view context, std::string_view word,
    std::span<const std::string> candidates, bool keep_slang, const GeminiOptions& options) {
  const std::string user_text = gemini_choice_user_text(context, word, candidates);
  const PromptSet prompts = gemini_choice_prompt_set(keep_slang);
  auto answer = gemini_fix_with_fallback(
      {
          .timeout = options.choice_timeout,
          .api_key = api_key,
          .model = kGeminiPrimaryModel,
          .system_prompt = prompts.system,
          .examples = prompts.examples,
          .user_text = user_text,
      },
      options);
  if (!answer) return std::unexpected(std::move(answer.error()));

  // Models like to repeat the brackets the word was marked with.
  std::string_view chosen = trim(answer->text);
  while (!chosen.empty() && (chosen.front() == '[' || chosen.front() == ']')) chosen.remove_prefix(1);
  while (!chosen.empty() && (chosen.back() == '[' || chosen.back() == ']')) chosen.remove_suffix(1);
  // Removing brackets can bare inner spaces: "[ word ]" becomes " word " and needs this second
  // trim before the comparison with the typed word.
  chosen = trim(chosen);
  if (chosen.empty() || chosen == word) return std::nullopt;
  if (!is_plausible_fix(word, chosen)) {
    log_line("Auto kept: " + std::string(word) + " (Gemini output \"" + std::string(chosen) +
             "\" failed plausibility check)");
    return std::nullopt;
  }
  // The chosen text is a view into answer->text, so it is copied out while only the model name is
  // moved.
  return GeminiAnswer{.text = std::string(chosen), .model = std::move(answer->model)};
}

}  // namespace quillora
