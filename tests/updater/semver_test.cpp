/*
 * Checks parsing and ordering of semantic versions, the comparison on which finding a newer
 * release rests.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(SemVer, OrdersByPrecedence) {
  // Each version is lower than the next.
  const char* ascending[] = {"0.9.9",         "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",    "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",         "1.0.4",            "1.0.10",        "1.2.0",
                             "2.0.0",         "10.0.0"};
  // Neighbours are compared, so 14 versions give 13 pairs. Numeric parts compare as numbers,
  // beta.2 before beta.11, and a pre-release comes before its release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]);
    const auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower);
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(*parse_semver("1.0.4+build.7"), *parse_semver("1.0.4"));
  EXPECT_EQ(*parse_semver("1.0.4-rc.1+x"), *parse_semver("1.0.4-rc.1+y"));
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Among these are leading zeros, empty identifiers and a number of twenty nines, which does not
  // fit in 64 bits.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0+", "1.0.0+a..b", "1.0.0-a_b", " 1.0.0", "1.0.x",
                           "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
  // The leading zero rule covers purely numeric pre-release identifiers, so 0a passes, and so does
  // 001 as build metadata.
  EXPECT_TRUE(parse_semver("1.0.0-0a.-x+001"));
}

}  // namespace
}  // namespace quillora
