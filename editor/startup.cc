/*
 * Takes the editor from an empty state to a filled window. HOME and ConfP are settled first
 * because the other paths are built from them. The service switch and the list are read next,
 * since the window takes its button caption from StStop and its label from imgPF. Rows, selection
 * and the boot tick come last, as they need the widgets.
 */
#include "editor/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/command.h"
#include "common/file_read.h"
#include "common/runtime_error.h"
#include "common/wallpaper_list.h"
#include "editor/list_file.h"
#include "editor/list_widget.h"
#include "editor/service.h"
#include "editor/state.h"
#include "editor/window.h"
#include "hug/hug.h"

namespace editor {
namespace {

void checkScaler() {
  if (common::runCommand("vendril 1> /dev/null") > 0) {
    std::fputs("###  ERROR:   Missing Exec. File:  vendril\n", stdout);
    std::fflush(stdout);
    std::exit(0);
  }
}

void makeServiceSettings() {
  if (!common::pathExists(settingsPath()))
    common::runCommand("echo 'Run=off' > \"$HOME\"/.desktop.conf");
}

// Like mkdir -p: each missing folder on the way gets 0755 less the umask.
bool makeFolders(const std::string& path) {
  // The search starts at 1 so that the leading slash is not taken for a folder. "/home/u/.brisvel"
  // is tried as "/home", "/home/u" and then whole, when find returns npos.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && !common::pathExists(prefix) && mkdir(prefix.c_str(), 0755) != 0 &&
        errno != EEXIST)
      return false;
    if (slash == std::string::npos) return true;
  }
}

void makeSettingsFolder() {
  ConfP = HOME + "/.brisvel";
  if (!common::pathExists(ConfP) && !makeFolders(ConfP)) {
    common::failStatement("MAKEDIR", 28, "brisvel.gui", common::kCannotMakeDirectory, errno);
  }
}

// The query's shell would wait for good on a FIFO and read a link to /dev/zero without end,
// and the window would never come up.
void readServiceSwitch() {
  Run = settingsFileUsable("read", "the service is taken as off")
            ? common::captureCommand(". \"$HOME/.desktop.conf\" ; echo \"$Run\"")
            : "off";
  // Anything but exactly "off", the empty text included, gives the Stop caption.
  StStop = Run == "off" ? "Start Brisvel" : "Stop Brisvel";
}

void loadList() {
  if (!common::pathExists(BgPF)) return;
  lstLOAD();
  if (!imgLst.empty()) imgPF = common::entryImagePath(imgLst.substr(0, imgLst.find('\n')));
}

void tickBootBox() {
  if (common::captureCommand("[ -L \"$HOME/Startup/brisvel\" ]&& echo 1").empty()) return;
  // Raised before hug::SET, so the flag is already up should the tick run the box's handler.
  chkFlg = 1;
  hug::SET(chk_, 1);
}

}  // namespace

void startUp() {
  checkScaler();
  const char* home = std::getenv("HOME");
  HOME = home ? home : "";
  makeServiceSettings();
  makeSettingsFolder();
  BgPF = ConfP + "/brisvel.lst";
  thumbPF = ConfP + "/thumb.png";
  imgPF.clear();
  readServiceSwitch();
  loadList();
  hug::INIT();
  buildWindow();
  lstREF();
  hug::SET(lst_, 0);
  tickBootBox();
}

}  // namespace editor
