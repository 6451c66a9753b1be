/*
 * Checks how JSON is printed and read. Printing has to succeed for any value, replacing what JSON
 * cannot hold, while reading refuses bad text and reports the reason, the path to the spot and
 * what had been read before it. The last test fixes the wording used when a value has the wrong
 * type.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace quillora {
namespace {

TEST(Json, KeepsInsertionOrderAndPrintsCompactOrPretty) {
  Json value;
  value["b"] = 1;
  value["a"] = "ก";
  EXPECT_EQ(dump_compact(value), R"({"b":1,"a":"ก"})");
  EXPECT_EQ(dump_pretty(value), "{\n  \"b\": 1,\n  \"a\": \"ก\"\n}");
}

TEST(Json, BadUtf8IsReplacedNotThrown) {
  // The byte FF never occurs in UTF-8; it comes out as EF BF BD, the replacement character.
  Json value = std::string("a\xFF");
  EXPECT_EQ(dump_compact(value), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, FloatsPrintInTheirShortestForm) {
  // Widened to double, 0.82f is about 0.81999999, so printing it directly would show digits the
  // float never meant.
  EXPECT_EQ(dump_compact(json_float(0.82f)), "0.82");
  EXPECT_EQ(dump_compact(json_float(0.2f)), "0.2");
  EXPECT_EQ(dump_compact(json_float(1.0f)), "1.0");
  // JSON has no NaN or infinity, so both become null.
  EXPECT_EQ(dump_compact(json_float(std::numeric_limits<float>::quiet_NaN())), "null");
  EXPECT_EQ(dump_compact(json_float(std::numeric_limits<float>::infinity())), "null");
}

TEST(Json, ParseGivesNoneForBrokenText) {
  EXPECT_FALSE(parse_json("{\"a\":"));
  EXPECT_FALSE(parse_json("{} trailing"));
  ASSERT_TRUE(parse_json(" [1, 2] "));
}

TEST(Json, ReadingRefusesDeepOrBrokenTextAndSaysWhereWithWhatCameBefore) {
  // A parser that recursed once per bracket could exhaust the stack here. The limit stops at the
  // 65th bracket, which is why path has 64 steps and partial 64 nested arrays.
  const std::string deep_array(100000, '[');
  std::string deep_object;
  for (int i = 0; i < 100000; ++i) deep_object += R"({"a":)";
  const struct {
    std::string text;
    std::string message;
    std::vector<std::string> path;
    // A member that fails is kept as null, while a failed array element is left out: [1,"\xff"]
    // gives [1]. Names come out sorted, args before kind, unlike the insertion order Json keeps
    // above.
    std::string partial;  // compact; empty: not checked
  } cases[] = {
      {deep_array, "nested deeper than 64 levels", std::vector<std::string>(64, "0"),
       std::string(64, '[') + std::string(64, ']')},
      {deep_object, "nested deeper than 64 levels", std::vector<std::string>(64, "a"), ""},
      {std::string(64, '[') + std::string(64, ']') + "x", "not valid JSON at byte 129", {}, ""},
      {R"({"kind":"command","args":{"n":1,"text":"\ud800"}})", "a lone surrogate in a string at byte 47",
       {"args", "text"}, R"({"args":{"n":1,"text":null},"kind":"command"})"},
      {"{\"a\":[1,\"\xff\"]}", "invalid UTF-8 in a string at byte 10", {"a", "1"}, R"({"a":[1]})"},
      {"{\"a\":\"\n\"}", "a control character in a string at byte 7", {"a"}, R"({"a":null})"},
      {R"({"a":1,"b":)", "the text ends too early at byte 12", {"b"}, R"({"a":1,"b":null})"},
  };
  for (const auto& c : cases) {
    const auto read = read_json(c.text);
    ASSERT_FALSE(read.has_value()) << c.text.substr(0, 40);
    // Bytes count from 1. The x after 128 brackets is byte 129, and text that stops after 11 bytes
    // is reported at byte 12, one past its end.
    EXPECT_EQ(read.error().message, c.message) << c.text.substr(0, 40);
    EXPECT_EQ(read.error().path, c.path) << c.text.substr(0, 40);
    if (!c.partial.empty()) {
      EXPECT_EQ(read.error().partial.dump(), c.partial) << c.text.substr(0, 40);
    }
  }
  // At the limit itself the value is read.
  EXPECT_TRUE(read_json(std::string(64, '[') + std::string(64, ']')).has_value());
}

TEST(Json, ReadingKeepsTheLastOfRepeatedNamesAndShowsEveryNameToAWatcher) {
  std::vector<std::pair<std::size_t, std::string>> seen;
  // The watcher is called in text order with depth 1 for the outermost object, and sees the
  // repeated a that the result no longer shows.
  const auto read = read_json(R"({"a":1,"b":{"a":2},"a":3})",
                              [&](std::size_t depth, const std::string& name) { seen.emplace_back(depth, name); });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->dump(), R"({"a":3,"b":{"a":2}})");
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{{1, "a"}, {1, "b"}, {2, "a"}, {1, "a"}}));
}

TEST(Json, TypeErrorsNameTheValueFoundAndTheTypeExpected) {
  const struct {
    Json found;
    const char* error;
  } cases[] = {
      {nullptr, "invalid type: null, expected a string"},
      {true, "invalid type: boolean `true`, expected a string"},
      {-3, "invalid type: integer `-3`, expected a string"},
      {7u, "invalid type: integer `7`, expected a string"},
      {1.5, "invalid type: floating point `1.5`, expected a string"},
      {"a\"b", R"(invalid type: string "a\"b", expected a string)"},
      {Json::array(), "invalid type: sequence, expected a string"},
      {Json::object(), "invalid type: map, expected a string"},
  };
  // Scalars are quoted with their value, strings with JSON escapes, while arrays and objects are
  // named by kind alone, which keeps the message short.
  for (const auto& c : cases) EXPECT_EQ(json_type_error(c.found, "a string"), c.error);
}

}  // namespace
}  // namespace quillora
