/*
 * Checks how read_bridge_message sorts the text a page sends into three outcomes. Text whose kind
 * or name cannot be made out gives nullopt; a readable name with an unreadable argument gives a
 * message that carries argument_error; otherwise the message holds kind, name and args. The tests
 * pass raw text in and look only at the returned value, so they share no state.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace quillora {
namespace {

TEST(BridgeMessage, AMalformedMessageIsUnreadableNeverFatal) {
  // A reader that recursed once per bracket could run out of stack on input this deep, which would
  // end the process instead of failing one message.
  const std::string deep_args = R"({"kind":"command","name":"fix_text","args":)" + std::string(100000, '[');
  const std::string cases[] = {
      "null",
      "5",
      R"("command")",
      "[]",
      "{}",
      R"({"kind":5})",
      R"({"kind":null,"name":"get_settings"})",
      R"({"kind":"command"})",
      R"({"kind":"command","name":null})",
      R"({"kind":"command","name":5,"args":{}})",
      R"({"kind":"command","name":["get_settings"]})",
      R"({"kind":"operation","op":{"x":1}})",
      R"({"kind":"operation"})",
      R"({"kind":"other","name":"get_settings"})",
      R"({"kind":"command","name":"get_settings"} trailing)",
      std::string(100000, '['),
      std::string(100000, '{') ,
      deep_args,  // the arguments themselves are not an object
      R"({"kind":"command","args":{"text":"\ud800"},"name":"keymap_type"})",  // no name before the fault
      "{\"kind\":\"comm\xff\"}",
  };
  // Only the first 60 bytes are printed, as some inputs are 100000 brackets long.
  for (const auto& text : cases) EXPECT_EQ(read_bridge_message(text), std::nullopt) << text.substr(0, 60);
}

TEST(BridgeMessage, AnArgumentThatCannotBeReadIsNamed) {
  std::string deep_value;
  for (int i = 0; i < 100000; ++i) deep_value += "[";
  // A lone high surrogate is noticed one byte after its escape, a lone low one at the escape's
  // last byte. Counting from one, the first case has its escape in bytes 58 to 63 and the fault at
  // 64; the second has it in 78 to 83 and the fault at 83.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"kind":"command","name":"keymap_type","args":{"text":"ok\ud800"}})",
       "invalid args `text` for command `keymap_type`: a lone surrogate in a string at byte 64"},
      {R"({"kind":"command","name":"fix_text","args":{"instantLayoutOnly":true,"text":"\udc00x"}})",
       "invalid args `text` for command `fix_text`: a lone surrogate in a string at byte 83"},
      {R"({"kind":"command","name":"update_settings","args":{"settings":)" + deep_value,
       "invalid args `settings` for command `update_settings`: nested deeper than 64 levels"},
      {R"({"kind":"operation","op":"clipboard.write_text","args":{"text":"\ud83d"}})",
       "invalid args `text` for operation `clipboard.write_text`: a lone surrogate in a string at byte 71"},
  };
  for (const auto& c : cases) {
    const auto message = read_bridge_message(c.text);
    ASSERT_TRUE(message.has_value()) << c.text.substr(0, 80);
    EXPECT_EQ(message->argument_error, c.error);
  }
}

TEST(BridgeMessage, AWellFormedMessageGivesItsKindNameAndArguments) {
  const auto command = read_bridge_message(R"({"kind":"command","name":"fix_text","args":{"text":"😀","n":[1]}})");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->kind, BridgeMessage::Kind::Command);
  EXPECT_EQ(command->name, "fix_text");
  EXPECT_EQ(command->args, ParsedJson::parse(R"({"text":"😀","n":[1]})"));
  EXPECT_EQ(command->argument_error, std::nullopt);

  // Arguments that are not an object are the command's to refuse.
  const auto operation = read_bridge_message(R"({"kind":"operation","op":"window.scale_factor","args":7})");
  ASSERT_TRUE(operation.has_value());
  EXPECT_EQ(operation->kind, BridgeMessage::Kind::Operation);
  EXPECT_EQ(operation->name, "window.scale_factor");
  EXPECT_EQ(operation->args, 7);

  // Missing arguments become an empty object, while arguments of a wrong type, like the 7 above,
  // are passed on as they are.
  const auto no_args = read_bridge_message(R"({"kind":"command","name":"get_settings"})");
  ASSERT_TRUE(no_args.has_value());
  EXPECT_EQ(no_args->args, ParsedJson::object());
}

}  // namespace
}  // namespace quillora
