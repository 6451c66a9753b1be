/*
 * Sends settings through the update_settings command of a TestApp and checks what an update
 * touches: the answer, the stored settings, three atomic flags, the emitted event and the calls on
 * the typing side. An update builds complete settings from its argument alone, with defaults for
 * what is left out, so nothing carries over. Tests therefore first store values that differ from
 * the defaults where a reset has to show.
 */
#include <gtest/gtest.h>

#include "support/test_app.h"

namespace quillora::testing {
namespace {

// Compared with answers as text, so its key order and its lack of spaces matter.
constexpr const char* kDefaultsJson =
    R"({"ai_mode":"offline_only","ollama_url":"http://127.0.0.1:11434","ollama_model":"qwen2.5:1.5b",)"
    R"("ollama_keep_alive":"5m","gemini_model":"gemini-3.5-flash-lite","auto_fix_on_space":true,)"
    R"("preserve_chat_slang":false,"ghost_text_enabled":true})";

Json json(std::string_view text) { return *parse_json(text); }

class SettingsCommands : public ::testing::Test {
 protected:
  CommandAnswer update(std::string_view settings) {
    return *t.call("update_settings", Json{{"settings", json(settings)}}).answer();
  }
  AppSettings stored() { return t.app.state().settings(); }
  // The order is auto-fix, ghost text, slang, which is not the key order of the JSON, where slang
  // comes second of the three.
  std::tuple<bool, bool, bool> flags() {
    return {t.auto_fix_on_space.load(), t.ghost_text_enabled.load(), t.preserve_chat_slang.load()};
  }

  TestApp t;
};

TEST_F(SettingsCommands, StartWithDefaultsAndAllFlagsOffUntilTheFirstUpdate) {
  EXPECT_EQ(t.call("get_settings").answer(), CommandAnswer::value(kDefaultsJson));
  // Reading the settings does not set the flags: auto_fix_on_space is already true in the answer
  // above but still false here.
  EXPECT_EQ(flags(), std::make_tuple(false, false, false));

  EXPECT_EQ(update("{}"), CommandAnswer::value(kDefaultsJson));
  EXPECT_EQ(flags(), std::make_tuple(true, true, false));
  EXPECT_EQ(stored(), default_settings());
}

TEST_F(SettingsCommands, AnEmptyArrayStoresTheDefaultsToo) {
  update(R"({"ai_mode":"gemini_api","auto_fix_on_space":false})");
  EXPECT_EQ(update("[]"), CommandAnswer::value(kDefaultsJson));
  EXPECT_EQ(stored(), default_settings());
}

TEST_F(SettingsCommands, AMissingKeyTakesItsDefaultNotTheValueHeldBefore) {
  update(R"({"gemini_model":"g","auto_fix_on_space":false,"preserve_chat_slang":true,"ghost_text_enabled":false})");
  // Each flag is now the opposite of its default, so the return to (true, true, false) below shows
  // that all three were written again.
  EXPECT_EQ(flags(), std::make_tuple(false, false, true));

  update(R"({"ai_mode":"gemini_api"})");
  AppSettings expected = default_settings();
  expected.ai_mode = AiMode::GeminiApi;
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(flags(), std::make_tuple(true, true, false));
}

TEST_F(SettingsCommands, TheTypoLevelForcesItsModel) {
  // Both ollama_fast and ollama_smart replace the given "mine" with a fixed model, and the old
  // name ollama is read as ollama_fast. The other two modes keep "mine".
  const struct {
    const char* settings;
    AiMode mode;
    const char* model;
  } cases[] = {
      {R"({"ai_mode":"ollama_fast","ollama_model":"mine"})", AiMode::OllamaFast, "qwen2.5:1.5b"},
      {R"({"ai_mode":"ollama_smart","ollama_model":"mine"})", AiMode::OllamaSmart, "scb10x/typhoon2.1-gemma3-4b"},
      {R"({"ai_mode":"ollama","ollama_model":"mine"})", AiMode::OllamaFast, "qwen2.5:1.5b"},
      {R"({"ai_mode":"gemini_api","ollama_model":"mine"})", AiMode::GeminiApi, "mine"},
      {R"({"ai_mode":"offline_only","ollama_model":"mine"})", AiMode::OfflineOnly, "mine"},
  };
  for (const auto& c : cases) {
    const CommandAnswer answer = update(c.settings);
    EXPECT_EQ(stored().ai_mode, c.mode) << c.settings;
    EXPECT_EQ(stored().ollama_model, c.model) << c.settings;
    EXPECT_EQ(answer, CommandAnswer::value(dump_compact(app_settings_to_json(stored())))) << c.settings;
  }
  // The old name is answered by its current one.
  EXPECT_NE(update(R"({"ai_mode":"ollama"})").text.find(R"("ai_mode":"ollama_fast")"), std::string::npos);
}

TEST_F(SettingsCommands, AnArgumentThatCannotBeReadChangesNothing) {
  update(R"({"gemini_model":"kept"})");
  const AppSettings before = stored();
  const auto flags_before = flags();
  const std::size_t events_before = t.backend.events().size();

  const std::string prefix = "invalid args `settings` for command `update_settings`: ";
  // Arguments that form an array count as lacking the key. Settings given as an array are read by
  // position: there are eight fields, so a ninth element is refused, even a null.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), prefix + "command update_settings missing required key settings"},
      {Json::array({1}), prefix + "command update_settings missing required key settings"},
      {Json{{"settings", "x"}}, prefix + R"(invalid type: string "x", expected struct AppSettings)"},
      {Json{{"settings", json(R"({"ollama_url":null})")}}, prefix + "invalid type: null, expected a string"},
      {Json{{"settings", json(R"({"ai_mode":"max"})")}},
       prefix +
           "unknown variant `max`, expected one of `offline_only`, `ollama`, `ollama_fast`, `ollama_smart`, "
           "`gemini_api`"},
      {Json{{"settings", json(R"(["offline_only","u","m","5m","g",true,false,true,null])")}},
       prefix + "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.call("update_settings", c.args).answer(), CommandAnswer::error(c.error)) << c.args.dump();
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(flags(), flags_before);
  EXPECT_EQ(t.backend.events().size(), events_before);
}

TEST_F(SettingsCommands, TheEventCarriesTheStoredSettingsAndComesAfterTheyAreStored) {
  std::optional<AppSettings> seen_during_emit;
  // Runs inside the emit, so it sees the state that a listener would read at that moment.
  t.backend.on_emit([&](const EmittedEvent&) { seen_during_emit = t.app.state().settings(); });

  // The sent model x is overridden and the unknown key is ignored, so a payload copied from the
  // request would not match the stored settings.
  const CommandAnswer answer = update(R"({"ai_mode":"ollama_smart","ollama_model":"x","unknown":1})");

  const auto events = t.backend.events_named("settings-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].target);  // to every window
  EXPECT_EQ(events[0].payload_json(), dump_compact(app_settings_to_json(stored())));
  EXPECT_EQ(answer, CommandAnswer::value(events[0].payload_json()));
  EXPECT_EQ(seen_during_emit, stored());
}

TEST_F(SettingsCommands, TurningWordPredictionOffDropsTheSuggestionAndHidesAShownOne) {
  update(R"({"ghost_text_enabled":true})");
  EXPECT_TRUE(t.typing.calls().empty());

  update(R"({"ghost_text_enabled":false})");
  EXPECT_EQ(t.typing.calls(), std::vector<std::string>{"clear_suggestion_state"});

  // The setting is already off here, yet the update clears again: the calls follow the new value,
  // not a change of it. Hiding is added only because a suggestion is shown.
  t.typing.show_suggestion();
  update(R"({"ghost_text_enabled":false})");
  EXPECT_EQ(t.typing.calls(), (std::vector<std::string>{"clear_suggestion_state", "clear_suggestion_state",
                                                        "hide_suggestion(18446744073709551615)"}));
}

}  // namespace
}  // namespace quillora::testing
