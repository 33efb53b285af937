#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/workspaces/workspace_numbers.h"

// Where the watcher learns which workspace each output shows. Each kind of compositor
// makes one of these in a file of its own (sway_source.cc speaks sway's IPC,
// wayfire_source.cc wayfire's, hyprland_source.cc Hyprland's, ext_workspace_source.cc the
// ext-workspace protocol); the watcher
// only polls fd and calls the two functions.
namespace marvot::workspaces {

// What takeNews found.
enum class News { kNone, kChanged, kEnded };

struct WorkspaceSource {
  std::string kind;  // for messages, such as "sway IPC"
  int fd = -1;       // readable when the compositor has news
  // Reads what is pending on fd without waiting: kChanged when the visible workspaces
  // or the outputs may have changed, kEnded when the compositor went away.
  std::function<News()> takeNews;
  // What is visible now; false with a message when the compositor cannot be asked.
  std::function<bool(Visible&, std::string&)> read;
  std::shared_ptr<void> connections;  // what fd and the functions use
};

// The workspace source of this session, the compositor's own IPC before the protocol that
// many share: sway's IPC when SWAYSOCK is set, wayfire's when WAYFIRE_SOCKET is, Hyprland's
// when HYPRLAND_INSTANCE_SIGNATURE is; else, or when that IPC does not answer,
// ext-workspace when the compositor offers it. False with a message when there is none; the caller
// then has no workspaces. True with a message when ext-workspace serves because the IPC the
// session named did not (it says why); true with none otherwise.
bool openWorkspaceSource(WorkspaceSource& source, std::string& error);

}  // namespace marvot::workspaces
