/*
 * Picks a desktop from command line words and maps desktop numbers to list entries, falling back
 * to the current desktop when nothing matches.
 */
#include "service/core/desktop_choice.h"

#include "common/text_position.h"

namespace marvot {
namespace {

bool nameMatches(const std::string& name, const std::string& argument) {
  return name == argument || common::afterLastBlank(name) == argument;
}

bool desktopMatches(const Desktops& desktops, long desktop, const std::string& argument) {
  return desktop >= 0 && static_cast<size_t>(desktop) < desktops.names.size() &&
         nameMatches(desktops.names[desktop], argument);
}

}  // namespace

long chooseDesktop(const Desktops& desktops, const std::vector<std::string>& arguments) {
  // Names can share their last word; the editor names the current desktop.
  for (const auto& argument : arguments)
    if (desktopMatches(desktops, desktops.current, argument)) return desktops.current;
  if (arguments.empty()) return desktops.current;
  // Full names go before last words: "Web" finds the desktop of just that name even when "2 Web"
  // comes earlier.
  for (size_t d = 0; d < desktops.names.size(); ++d)
    if (desktops.names[d] == arguments[0]) return static_cast<long>(d);
  for (size_t d = 0; d < desktops.names.size(); ++d)
    if (nameMatches(desktops.names[d], arguments[0])) return static_cast<long>(d);
  return desktops.current;
}

size_t entryIndexFor(long desktop, size_t entryCount) {
  if (desktop < 0) desktop = 0;
  // Entries repeat when desktops outnumber them: with 3 entries, desktop 4 shows entry 1. An
  // entryCount of 0 would divide by zero.
  return static_cast<size_t>(desktop) % entryCount;
}

}  // namespace marvot
