/*
 * Checks that one log_line call writes exactly one line, prefixed and newline-ended, with its Thai
 * text unchanged.
 */
#include "base/diag.h"

#include <gtest/gtest.h>

#include "support/diag_capture.h"

namespace quillora {
namespace {

TEST(Diag, WritesOnePrefixedLine) {
  testing::DiagCapture capture;
  log_line("Auto skipped (no candidates): กข");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "[Quillora] Auto skipped (no candidates): กข\n");
}

}  // namespace
}  // namespace quillora
