#pragma once

#include <string>

// The wallpaper service, its settings file and the autostart link, driven through the shell.
namespace editor {

// HOME + "/.desktop.conf".
std::string settingsPath();

// False when something other than a regular file stands at the settings path (links
// followed), after one line on standard error: "cannot <action> <path>: Not a regular
// file", then "; " and consequence when that is not empty. True for a regular file and
// for nothing at all.
bool settingsFileUsable(const std::string& action, const std::string& consequence = "");

// Runs marvot with the current desktop's name, as wmctrl reports it.
void runService();

// Has the service give the desktop programs' backgrounds back, if it changed them
// (marvot --give-back, from the command search path, without a shell).
void giveBackDesktopSettings();

// Sets the Run line of the service settings file to "on" or "off"; a linked file is
// changed where the link points. Refused, with one line on standard error, when the
// file is not a regular file.
void switchService(bool on);

// Makes the autostart link "$HOME/Startup/brisvel" to "/opt/bin/marvot".
void makeBootLink();

// HOME + "/Startup/brisvel".
std::string bootLinkPath();

// "" when the autostart link's target is there; otherwise what to tell the user: that it
// is missing, and the commands that make it for the marvot found on PATH.
std::string missingBootTargetAdvice();

// Deletes the autostart link itself; true when it is gone, also when it already was.
// Otherwise reports one line on standard error and returns false.
bool deleteBootLink();

}  // namespace editor
