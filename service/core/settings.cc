#include "service/core/settings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "common/file_read.h"
#include "common/trim.h"
#include "common/wallpaper_list.h"
#include "service/core/report.h"

namespace marvot {
namespace {

// Beyond this a budget is a typing error rather than a wish: 64 GiB.
constexpr unsigned long long kMaxCacheMiB = 1 << 16;

// A budget line's value in bytes: name's whole number of MiB, within bounds, else fallback.
size_t mibSetting(const std::string& settingsText, const std::string& name, size_t fallbackMiB) {
  const std::string value = common::trim(common::settingValue(settingsText, name));
  unsigned long long mib = fallbackMiB;
  if (!value.empty() && value.size() <= 6 &&
      value.find_first_not_of("0123456789") == std::string::npos)
    mib = std::min(std::stoull(value), kMaxCacheMiB);
  return static_cast<size_t>(mib << 20);
}

}  // namespace

std::string settingsPath() {
  const char* home = std::getenv("HOME");
  return common::settingsPath(home ? home : "");
}

std::string runValue() {
  // Said once however often the process looks (a launcher looks on each way to the screen
  // it tries), and again once the file was read in between; a watcher looks from two
  // threads.
  static std::atomic<bool> saidUnreadable{false};
  const std::string path = settingsPath();
  // No file means off, as for the editor; a file that is there but cannot be read is said.
  if (!common::pathExists(path)) return "";
  std::string text, reason;
  if (!common::readWholeFile(path, text, &reason)) {
    if (!saidUnreadable.exchange(true)) report("cannot read " + path + ": " + reason);
    return "";
  }
  saidUnreadable = false;
  return common::trim(common::runSwitch(text));
}

bool serviceOn() { return runValue() == "on"; }

size_t cacheBudgetOf(const std::string& settingsText) {
  return mibSetting(settingsText, "CacheMiB", kDefaultCacheMiB);
}

size_t cacheBudget() {
  std::string text;
  // The switch is read and said first; a file that cannot be read gives the default here.
  if (!common::readWholeFile(settingsPath(), text)) return kDefaultCacheMiB << 20;
  return cacheBudgetOf(text);
}

size_t diskCacheBudgetOf(const std::string& settingsText) {
  return mibSetting(settingsText, "DiskCacheMiB", kDefaultDiskCacheMiB);
}

size_t diskCacheBudget() {
  std::string text;
  if (!common::readWholeFile(settingsPath(), text)) return kDefaultDiskCacheMiB << 20;
  return diskCacheBudgetOf(text);
}

}  // namespace marvot
