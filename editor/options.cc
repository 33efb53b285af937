/*
 * Looks through the arguments in order and returns the fixed text for the first option it knows,
 * or an empty text, which main takes as the sign to start the editor.
 */
#include "editor/options.h"

namespace editor {

std::string standardOptionText(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    // BRISVEL_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    if (argument == "--version") return "brisvel " BRISVEL_VERSION "\n";
    if (argument == "--help")
      return "Usage: brisvel\n"
             "Opens the wallpaper editor: browse for images, keep a list with one wallpaper for\n"
             "each virtual desktop in ~/.brisvel/brisvel.lst, and start or stop the wallpaper\n"
             "service marvot. Other arguments are ignored.\n"
             "  --help     print this text and exit\n"
             "  --version  print the version and exit\n";
  }
  return "";
}

}  // namespace editor
