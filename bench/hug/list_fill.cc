// Times a list refill as the browser does it: 10,000 rows appended one TEXT at
// a time, the list emptied, 200 rows appended; each phase until the toolkit is
// idle again, so deferred layout work is counted too.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hug/hug.h"

namespace {

hug::Handle list = 0;
int handlerRuns = 0;
void countRun() { ++handlerRuns; }

void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Times {
  std::vector<double> calls;  // the TEXT calls alone
  std::vector<double> idle;   // then until the toolkit has nothing left to do
};

void timed(Times& times, const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  times.calls.push_back(since(start));
  pumpEvents();
  times.idle.push_back(since(start));
}

void append(int rows) {
  for (int i = 0; i < rows; ++i) {
    hug::TEXT(list, "wallpaper " + std::to_string(100000 + i * 7919 % 100000) + ".jpg");
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  hug::INIT();
  hug::Handle window = hug::WINDOW("list fill", 800, 530);
  list = hug::LIST(290, 269);
  hug::ATTACH(window, list, 5, 221);
  hug::CALLBACK(list, countRun);
  pumpEvents();

  Times fill, clear, refill;
  for (int round = 0; round < rounds; ++round) {
    timed(fill, [] { append(10000); });
    hug::SET(list, 5000);  // a selected row, so emptying runs the handler
    timed(clear, [] { hug::TEXT(list, ""); });
    timed(refill, [] { append(200); });
    hug::TEXT(list, "");
    pumpEvents();
  }
  std::printf("median of %d rounds, ms: calls / until idle\n", rounds);
  std::printf("10000 appends  %7.1f / %7.1f\n", median(fill.calls), median(fill.idle));
  std::printf("clear          %7.1f / %7.1f\n", median(clear.calls), median(clear.idle));
  std::printf("200 appends    %7.1f / %7.1f\n", median(refill.calls), median(refill.idle));
  std::printf("handler runs: %d (expected %d)\n", handlerRuns, 2 * rounds);
  return handlerRuns == 2 * rounds ? 0 : 1;
}
