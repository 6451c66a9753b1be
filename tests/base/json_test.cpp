#include "base/json.h"

#include <gtest/gtest.h>

#include <limits>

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
  Json value = std::string("a\xFF");
  EXPECT_EQ(dump_compact(value), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, FloatsPrintInTheirShortestForm) {
  EXPECT_EQ(dump_compact(json_float(0.82f)), "0.82");
  EXPECT_EQ(dump_compact(json_float(0.2f)), "0.2");
  EXPECT_EQ(dump_compact(json_float(1.0f)), "1.0");
  EXPECT_EQ(dump_compact(json_float(std::numeric_limits<float>::quiet_NaN())), "null");
  EXPECT_EQ(dump_compact(json_float(std::numeric_limits<float>::infinity())), "null");
}

TEST(Json, ParseGivesNoneForBrokenText) {
  EXPECT_FALSE(parse_json("{\"a\":"));
  EXPECT_FALSE(parse_json("{} trailing"));
  ASSERT_TRUE(parse_json(" [1, 2] "));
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
  for (const auto& c : cases) EXPECT_EQ(json_type_error(c.found, "a string"), c.error);
}

}  // namespace
}  // namespace quillora
