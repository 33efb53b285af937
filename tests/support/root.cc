#include "tests/support/root.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// Set in the run that sudo starts, so that a sudo that gave no root ends there.
constexpr char kAgainThroughSudo[] = "BRISVEL_TEST_THROUGH_SUDO";

// Our own argv, as the kernel keeps it, so the run through sudo is the same test.
std::vector<std::string> ownArguments() {
  const std::string line = readFile("/proc/self/cmdline");
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end = line.find('\0'); end != std::string::npos; end = line.find('\0', start)) {
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

void needRoot() {
  if (geteuid() == 0) return;
  if (std::getenv(kAgainThroughSudo))
    throw std::runtime_error("sudo ran this test, but not as root");
  std::vector<std::string> words = {"sudo", "-n",  "-E",
                                    "--",   "env", std::string(kAgainThroughSudo) + "=1"};
  for (const std::string& word : ownArguments()) words.push_back(word);
  // The program itself, by the path the kernel knows, whatever our working folder.
  char self[4096];
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) throw std::runtime_error("cannot find this test program");
  words[6] = std::string(self, static_cast<size_t>(size));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execvp(argv[0], argv.data());
  throw std::runtime_error("cannot run sudo, which this test needs for root");
}

}  // namespace testsupport
