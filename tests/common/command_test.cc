/*
 * Starts real child processes to fix what the helpers give back: output, an exit code, a raw wait
 * status after a signal, or 127 when the program is not found. runCommand and captureCommand take
 * shell text, while the others take an argument vector that no shell reads.
 */
#include "common/command.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

using namespace common;

TEST(Command, CaptureReadsWholeOutputAndTrims) {
  EXPECT_EQ(captureCommand("printf ' \\n a\\tb \\r\\n'"), "a\tb");
  EXPECT_EQ(captureCommand("true"), "");
  // More than one pipe buffer must arrive whole.
  EXPECT_EQ(captureCommand("head -c 200000 /dev/zero | tr '\\0' x").size(), 200000u);
}

TEST(Command, RunGivesExitCodeOrRawStatusForASignal) {
  EXPECT_EQ(runCommand("exit 0"), 0);
  EXPECT_EQ(runCommand("exit 3"), 3);
  EXPECT_EQ(runCommand("no-such-command-here 2>/dev/null"), 127);
  // $$ is the shell's own pid. A normal exit is unpacked, since the raw status of exit 3 would be
  // 3 * 256 = 768; a death by signal is not, so 15 here looks the same as exit code 15.
  EXPECT_EQ(runCommand("kill -TERM $$"), 15);  // raw wait status of a SIGTERM death
}

TEST(Command, ProgramArgumentsArriveWholeWithoutAShell) {
  const std::string odd = "a b;$(echo x)'\"&<>*";
  // printf repeats its format for each argument, so three pairs of brackets prove that the empty
  // one arrived too.
  const Captured captured = captureProgram({"printf", "[%s]", odd, "", "-n"});
  EXPECT_EQ(captured.status, 0);
  EXPECT_EQ(captured.output, "[" + odd + "][][-n]");
}

TEST(Command, ProgramStandardInputAndMissingProgram) {
  std::string input;
  // Counts down from 50000, nearly 290 kB and more than a pipe holds, so the input has to be fed
  // in pieces while sort reads.
  for (int i = 0; i < 50000; ++i) input += std::to_string(50000 - i) + "\n";
  const Captured sorted = captureProgram({"sort", "-n"}, input);
  EXPECT_EQ(sorted.status, 0);
  EXPECT_EQ(sorted.output.substr(0, 6), "1\n2\n3\n");
  EXPECT_EQ(captureProgram({"no-such-program-here"}).status, 127);
  EXPECT_EQ(runProgram({"no-such-program-here"}), 127);
}

TEST(Command, ProgramOutputCanGoToTheNullDevice) {
  testsupport::TempDir dir;
  const std::string script = dir / "speak";
  testsupport::makeExecutable(script, "#!/bin/sh\necho out\nexit 4\n");
  testing::internal::CaptureStdout();
  const int status = runProgram({script}, ChildOutput::kNull);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 4);
}

TEST(Command, CaptureEachKeepsTheOrderOfItsPrograms) {
  std::vector<std::vector<std::string>> argvs;
  for (int i = 0; i < 12; ++i) {
    // Later ones finish first, and the last writes more than a pipe holds.
    const std::string wait = "0.0" + std::to_string(9 - i % 10);
    argvs.push_back({"sh", "-c", "sleep " + wait + "; printf %s " + std::to_string(i), "x"});
  }
  argvs.push_back({"head", "-c", "200000", "/dev/zero"});
  argvs.push_back({"no-such-program-here"});
  const std::vector<Captured> results = captureEach(argvs, 4);
  ASSERT_EQ(results.size(), argvs.size());
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(results[i].output, std::to_string(i));
    EXPECT_EQ(results[i].status, 0);
  }
  EXPECT_EQ(results[12].output.size(), 200000u);
  // A program that cannot be started keeps its own slot, so the results still line up with argvs.
  EXPECT_EQ(results[13].status, 127);
}
