#pragma once

#include <ctime>
#include <map>
#include <string>

// The service's messages: each one line on standard error, "marvot: " first.
namespace marvot {

// Messages longer than this are cut, so a path of a megabyte stays one readable line.
constexpr size_t kMaxMessageLength = 400;

// "marvot: " and message as one line of bounded length, line feed included: line breaks and
// other control characters become blanks; of an overlong message its first and last 200
// bytes are kept, joined by "...".
std::string reportLine(const std::string& message);

// Writes reportLine(message) to standard error.
void report(const std::string& message);

// "cannot <action> <path>: " and the system's text for errorNumber.
std::string systemFailure(const std::string& action, const std::string& path, int errorNumber);

// When each message was last said, for a process that would otherwise repeat itself.
struct ReportLimiter {
  std::map<std::string, std::time_t> lastSaid;
};

// Reports message unless limiter saw the same message less than a minute before now.
void reportOncePerMinute(ReportLimiter& limiter, const std::string& message, std::time_t now);

}  // namespace marvot
