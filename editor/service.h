#pragma once

#include <string>

// The wallpaper service and the autostart link, driven through the shell.
namespace editor {

// Runs marvot with the current desktop's name, as wmctrl reports it.
void runService();

// Sets the Run line of the service settings file to "on" or "off".
void switchService(bool on);

// Makes the autostart link "$HOME/Startup/brisvel" to "/opt/bin/marvot".
void makeBootLink();

// HOME + "/Startup/brisvel".
std::string bootLinkPath();

// Deletes the autostart link itself; true when it is gone, also when it already was.
// Otherwise reports one line on standard error and returns false.
bool deleteBootLink();

}  // namespace editor
