#pragma once
// Tests that log through Info and Errorf start from a fresh initial logger and give the
// process back the logger it had.
#include <gtest/gtest.h>

#include <memory>

#include "log/logger.h"

namespace testlog {

class LoggerFixture : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = logging::ReplaceLogger(logging::NewInitialLogger()); }
  void TearDown() override { logging::ReplaceLogger(previous_); }

 private:
  std::shared_ptr<const logging::Logger> previous_;
};

}  // namespace testlog
