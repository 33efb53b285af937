#pragma once

#include <string>
#include <vector>

#include "service/core/desktop_backup.h"
#include "service/core/render.h"
#include "service/core/wallpaper.h"
#include "service/x11/desktop_window.h"

// The background settings of the desktop programs that draw a desktop window over the root
// (pcmanfm --desktop, xfdesktop, caja), driven through each program's own command-line
// tool so that it shows the wallpaper the list gives. Every command runs without a shell.
namespace marvot {

// What is known of a running desktop program.
struct ProgramContext {
  DesktopWindow window;
  long desktops = 1;
  std::vector<std::string> outputs;  // the screen's RandR output names (xfdesktop's monitors)
};

// The program's name as the backup file records it ("" for kNone and kOther).
std::string programName(DesktopProgram program);

// True for a program that keeps a wallpaper per desktop itself and switches it (xfdesktop),
// so each desktop's is set once; false for one with a single background, set on each switch.
bool keepsOnePerDesktop(DesktopProgram program);

// xfdesktop's image-style number for mode (pcmanfm's and caja's words: mode_words.h).
std::string xfdesktopStyle(Mode mode);

// The settings applyChoice changes when it shows desktop's choice.
std::vector<std::string> settingKeys(const ProgramContext& context, long desktop);

// One setting's value now.
SavedSetting readSetting(const ProgramContext& context, const std::string& key);

// Has the program show choice (on desktop, for a program that keeps one per desktop);
// false with the failed command's words in error.
bool applyChoice(const ProgramContext& context, long desktop, const Choice& choice,
                 std::string& error);

// Gives the program the settings back as they were saved.
void restoreSettings(const std::vector<SavedSetting>& settings);

// The one message for a desktop window that still hides the wallpaper: names the program,
// why (when a command failed) and what its user does about it.
std::string hidingMessage(const DesktopWindow& window, const std::string& why);

}  // namespace marvot
