#include "service/core/report.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace marvot {
namespace {

constexpr std::time_t kRepeatSeconds = 60;
constexpr char kPrefix[] = "marvot: ";
constexpr char kCut[] = "...";

// Old entries are dropped now and then, so a watcher that runs for months stays small.
constexpr size_t kMaxRemembered = 256;

// The start of the UTF-8 character at offset, so a cut never halves one.
size_t characterStart(const std::string& text, size_t offset) {
  while (offset > 0 && offset < text.size() &&
         (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80)
    --offset;
  return offset;
}

}  // namespace

std::string reportLine(const std::string& message) {
  std::string text = message;
  if (text.size() > kMaxMessageLength) {
    // The head names what failed and the tail says why, so both stay.
    const size_t head = characterStart(text, kMaxMessageLength / 2);
    const size_t tail = characterStart(text, text.size() - kMaxMessageLength / 2);
    text = text.substr(0, head) + kCut + text.substr(tail);
  }
  std::string line = kPrefix;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    line += u < 0x20 || u == 0x7f ? ' ' : c;
  }
  return line + "\n";
}

void report(const std::string& message) {
  const std::string line = reportLine(message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string systemFailure(const std::string& action, const std::string& path, int errorNumber) {
  return "cannot " + action + " " + path + ": " + std::strerror(errorNumber);
}

void reportOncePerMinute(ReportLimiter& limiter, const std::string& message, std::time_t now) {
  const auto said = limiter.lastSaid.find(message);
  if (said != limiter.lastSaid.end() && now - said->second < kRepeatSeconds && now >= said->second)
    return;
  if (limiter.lastSaid.size() >= kMaxRemembered) {
    for (auto it = limiter.lastSaid.begin(); it != limiter.lastSaid.end();)
      it = now - it->second >= kRepeatSeconds ? limiter.lastSaid.erase(it) : std::next(it);
    if (limiter.lastSaid.size() >= kMaxRemembered) limiter.lastSaid.clear();
  }
  limiter.lastSaid[message] = now;
  report(message);
}

}  // namespace marvot
