#pragma once

#include <map>
#include <string>

#include "service/workspaces/workspace_source.h"

// Workspaces from Hyprland: its request socket answers "j/monitors" with what each
// monitor shows, its event socket sends one line "EVENT>>DATA" per change. Hyprland
// numbers workspaces from 1, so workspace n is desktop n - 1; special and named
// workspaces (numbers below 1) show no desktop of their own.
namespace marvot::workspaces {

struct HyprlandState {
  std::map<std::string, long> workspaceOn;  // the workspace number each monitor shows
  std::string focusedMonitor;
};

// What a "j/monitors" reply says; false for one that is no list of monitors.
bool parseHyprlandMonitors(const std::string& json, HyprlandState& state);

enum class HyprlandNews { kNone, kChanged, kAskAgain };

// One event line, without its "\n": workspacev2 and focusedmonv2 change state here;
// monitors added or removed and workspaces moved between them are kAskAgain, as only
// "j/monitors" knows what they show then.
HyprlandNews applyHyprlandEvent(const std::string& line, HyprlandState& state);

// What state shows, in desktop numbers.
Visible hyprlandVisible(const HyprlandState& state);

// The folder of the sockets of the instance HYPRLAND_INSTANCE_SIGNATURE names: in
// XDG_RUNTIME_DIR/hypr (Hyprland 0.40 and later), else in /tmp/hypr. Empty when the
// signature is not set or is not one folder's name.
std::string hyprlandSocketFolder();

// A source on the instance's two sockets.
bool openHyprlandSource(WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
