/*
 * Checks the reports of fatal errors: failStatement and failFunction write to stderr and end the
 * process, so EXPECT_EXIT runs them in a child, while runtimeErrorText just returns the phrase.
 */
#include "common/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace common;

TEST(RuntimeError, StatementReportEndsWithTheErrorNumber) {
  EXPECT_EXIT(failStatement("MAKEDIR", 28, "brisvel.gui", kCannotMakeDirectory, EACCES),
              testing::ExitedWithCode(21),
              "^Runtime error: statement 'MAKEDIR' at line 28 in 'brisvel.gui': "
              "Unable to create directory: Permission denied\n$");
}

TEST(RuntimeError, FunctionReportEndsWithTheErrorNumber) {
  EXPECT_EXIT(failFunction("captureCommand", kCannotFork, EAGAIN), testing::ExitedWithCode(29),
              "^Runtime error: function 'captureCommand': Unable to fork process: "
              "Resource temporarily unavailable\n$");
}

TEST(RuntimeError, PhraseStandsAloneWithoutSystemError) {
  // Error number 0 means no system error: the phrase then ends with a full stop instead of a colon
  // and the system's text.
  EXPECT_EQ(runtimeErrorText(kNoMemory, 0), "Unable to claim memory.");
  EXPECT_EQ(runtimeErrorText(kCannotDelete, ENOENT),
            "Unable to delete file: No such file or directory");
}
