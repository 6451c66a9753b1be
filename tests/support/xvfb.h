// A virtual X11 display of the test binary's own: started before the first
// test runs, DISPLAY pointed at it, stopped after the last. Test binaries in
// parallel each get a free display number from the server itself.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

namespace quillora::testing {

class XvfbEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  pid_t server_ = -1;
};

}  // namespace quillora::testing
