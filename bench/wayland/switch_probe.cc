// switch_probe SAMPLER COUNT [--expect FILE] [--learned FILE] STEP...
// Times workspace switches as a user sees them. SAMPLER (screencopy_watch) is started
// once and reports every output's centre pixel on every frame. Each STEP is a list of
// workspace numbers ("1,3"), asked for in one request (workspace_switch.h: sway's IPC,
// or ext-workspace where SWAYSOCK is not set). Each step is first shown slowly, twice, to learn
// what every output shows then; COUNT switches then go round the steps, each timed from the command
// to the first frame that shows the target picture on every output. A frame that shows neither an
// output's old picture nor its new one (before the new one, or after it while the picture should
// hold) counts as a grey frame.
// --learned writes the learned pictures ("STEP OUTPUT RRGGBB" lines); --expect compares
// them with such a file (another program's pictures of the same images) and fails on a
// picture nearer another step's than its own.
// Prints "MEDIAN_MS MAX_MS GREY_FRAMES SWITCHES_WITH_GREY".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "workspace_switch.h"

extern char** environ;

namespace {

constexpr long long kMs = 1000000;
constexpr long long kSettleNs = 1500 * kMs;  // a picture held this long is what a step shows
constexpr long long kHoldNs = 150 * kMs;     // watched after a switch for the picture to hold
constexpr long long kTimeoutNs = 20000 * kMs;
constexpr int kTolerance = 48;

long long nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Sample {
  std::string output;
  long long frameNs = 0;
  unsigned colour = 0;
};

// The sampler's lines, read as they come.
struct Sampler {
  pid_t pid = -1;
  int fd = -1;
  std::string pending;

  ~Sampler() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }
};

bool start(Sampler& sampler, const char* program) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const int failed = posix_spawn(&sampler.pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  sampler.fd = pipeFds[0];
  if (failed) sampler.pid = -1;
  return !failed;
}

// The next line within timeoutNs; false on time-out or end.
bool nextLine(Sampler& sampler, std::string& line, long long timeoutNs) {
  const long long deadline = nowNs() + timeoutNs;
  for (;;) {
    const size_t end = sampler.pending.find('\n');
    if (end != std::string::npos) {
      line = sampler.pending.substr(0, end);
      sampler.pending.erase(0, end + 1);
      return true;
    }
    const long long left = deadline - nowNs();
    if (left < 0) return false;
    pollfd fd = {sampler.fd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left / kMs) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(sampler.fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    sampler.pending.append(buffer, static_cast<size_t>(n));
  }
}

bool nextSample(Sampler& sampler, Sample& sample, long long timeoutNs) {
  std::string line;
  while (nextLine(sampler, line, timeoutNs)) {
    std::istringstream fields(line);
    long long received = 0;
    std::string colour;
    if (fields >> sample.output >> sample.frameNs >> received >> colour) {
      sample.colour = static_cast<unsigned>(std::stoul(colour, nullptr, 16));
      // A compositor that gives no usable frame time is timed by the sample's arrival.
      if (sample.frameNs <= 0 || sample.frameNs > received) sample.frameNs = received;
      return true;
    }
  }
  return false;
}

using Picture = std::map<std::string, unsigned>;  // output -> the colour it shows

// What every output shows once none has changed for kSettleNs.
bool settle(Sampler& sampler, Picture& picture) {
  const long long start = nowNs();
  long long changed = start;
  Sample sample;
  while (nowNs() - start < kTimeoutNs) {
    if (!nextSample(sampler, sample, kTimeoutNs)) return false;
    auto found = picture.find(sample.output);
    if (found == picture.end() || found->second != sample.colour) {
      picture[sample.output] = sample.colour;
      changed = nowNs();
    } else if (nowNs() - changed >= kSettleNs) {
      return true;
    }
  }
  return false;
}

int distance(unsigned a, unsigned b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(
        most, std::abs(static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff)));
  return most;
}

bool learn(Sampler& sampler, workspace_switch::Switcher& switcher,
           const std::vector<std::string>& steps, std::vector<Picture>& pictures) {
  pictures.assign(steps.size(), Picture());
  for (int round = 0; round < 2; ++round)
    for (size_t s = 0; s < steps.size(); ++s) {
      if (!workspace_switch::send(switcher, steps[s]) || !workspace_switch::finish(switcher))
        return false;
      pictures[s].clear();
      if (!settle(sampler, pictures[s])) {
        std::fprintf(stderr, "switch_probe: step %s never settled\n", steps[s].c_str());
        return false;
      }
    }
  for (size_t a = 0; a < steps.size(); ++a)
    for (size_t b = a + 1; b < steps.size(); ++b)
      for (const auto& [output, colour] : pictures[a])
        if (pictures[b][output] == colour) {
          std::fprintf(stderr, "switch_probe: %s shows the same for steps %s and %s\n",
                       output.c_str(), steps[a].c_str(), steps[b].c_str());
          return false;
        }
  return true;
}

void writeLearned(const char* path, const std::vector<std::string>& steps,
                  const std::vector<Picture>& pictures) {
  std::ofstream file(path);
  for (size_t s = 0; s < steps.size(); ++s)
    for (const auto& [output, colour] : pictures[s]) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%06x", colour);
      file << steps[s] << ' ' << output << ' ' << hex << '\n';
    }
}

// True when each learned picture is nearest the expected one of its own step.
bool matchesExpected(const char* path, const std::vector<std::string>& steps,
                     const std::vector<Picture>& pictures) {
  std::map<std::string, Picture> expected;
  std::ifstream file(path);
  std::string step, output, colour;
  while (file >> step >> output >> colour) expected[step][output] = std::stoul(colour, nullptr, 16);
  if (expected.empty()) {
    std::fprintf(stderr, "switch_probe: no pictures to expect in %s\n", path);
    return false;
  }
  bool right = true;
  for (size_t s = 0; s < steps.size(); ++s)
    for (const auto& [name, shown] : pictures[s]) {
      const int own = distance(shown, expected[steps[s]][name]);
      bool nearest = own <= kTolerance;
      for (const std::string& other : steps)
        if (other != steps[s] && distance(shown, expected[other][name]) <= own) nearest = false;
      if (!nearest) {
        std::fprintf(stderr, "switch_probe: %s shows %06x for step %s, expected %06x\n",
                     name.c_str(), shown, steps[s].c_str(), expected[steps[s]][name]);
        right = false;
      }
    }
  return right;
}

struct Switch {
  double ms = 0;
  int grey = 0;
};

// One switch from pictures `from` to `to`; false when the target never showed.
bool timeSwitch(Sampler& sampler, workspace_switch::Switcher& switcher, const std::string& step,
                const Picture& from, const Picture& to, Switch& result) {
  Sample sample;
  while (nextSample(sampler, sample, 0)) {
  }
  const long long sent = nowNs();
  if (!workspace_switch::send(switcher, step)) return false;
  std::map<std::string, long long> arrived;
  long long last = 0;
  while (arrived.size() < to.size() || nowNs() - last < kHoldNs) {
    if (nowNs() - sent > kTimeoutNs || !nextSample(sampler, sample, kTimeoutNs)) {
      std::fprintf(stderr, "switch_probe: step %s never shown\n", step.c_str());
      return false;
    }
    if (sample.frameNs <= sent || !to.count(sample.output)) continue;
    const unsigned target = to.at(sample.output);
    const bool shown = arrived.count(sample.output) > 0;
    if (sample.colour == target) {
      if (!shown) {
        arrived[sample.output] = sample.frameNs;
        last = std::max(last, sample.frameNs);
      }
    } else if (shown || sample.colour != from.at(sample.output)) {
      ++result.grey;
      std::fprintf(stderr, "switch_probe: %s showed %06x %.1f ms into step %s\n",
                   sample.output.c_str(), sample.colour,
                   static_cast<double>(sample.frameNs - sent) / kMs, step.c_str());
    }
  }
  result.ms = static_cast<double>(last - sent) / kMs;
  return workspace_switch::finish(switcher);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: switch_probe SAMPLER COUNT [--expect FILE] [--learned FILE] STEP...\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const char* expect = nullptr;
  const char* learned = nullptr;
  std::vector<std::string> steps;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--expect" && i + 1 < argc)
      expect = argv[++i];
    else if (argument == "--learned" && i + 1 < argc)
      learned = argv[++i];
    else
      steps.push_back(argument);
  }
  if (steps.size() < 2 || count < 1) return 2;
  Sampler sampler;
  workspace_switch::Switcher switcher;
  std::string line;
  if (!workspace_switch::open(switcher) || !start(sampler, argv[1])) return 1;
  do {
    if (!nextLine(sampler, line, kTimeoutNs)) {
      std::fprintf(stderr, "switch_probe: the sampler never got ready\n");
      return 1;
    }
  } while (line != "ready");
  std::vector<Picture> pictures;
  if (!learn(sampler, switcher, steps, pictures)) return 1;
  if (learned) writeLearned(learned, steps, pictures);
  if (expect && !matchesExpected(expect, steps, pictures)) return 1;
  std::vector<double> times;
  int grey = 0, greySwitches = 0;
  size_t current = steps.size() - 1;
  for (int i = 0; i < count; ++i) {
    const size_t target = (current + 1) % steps.size();
    Switch result;
    if (!timeSwitch(sampler, switcher, steps[target], pictures[current], pictures[target], result))
      return 1;
    times.push_back(result.ms);
    grey += result.grey;
    greySwitches += result.grey > 0;
    current = target;
  }
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::printf("%.2f %.2f %d %d\n", median, times.back(), grey, greySwitches);
  return 0;
}
