/*
 * Keeps a picture of which workspace each monitor shows and which monitor has the focus. It starts
 * from one monitor list asked for on the request socket and is then carried forward by lines from
 * the event socket. takeEvents() applies those lines and, where a line does not say enough, marks
 * the picture as stale; the source's read then asks for the list again before it turns the picture
 * into desktop numbers. Both work on one Connections object, which the source keeps alive.
 */
#include "service/workspaces/hyprland_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "service/workspaces/i3_ipc.h"
#include "service/workspaces/socket_io.h"

namespace marvot::workspaces {
namespace {

// A monitor list beyond this is no monitor list.
constexpr size_t kMaxReply = 4u << 20;
// An event line beyond this is garbage; the connection is given up.
constexpr size_t kMaxLine = 64u << 10;
// Workspace numbers beyond this are no desktops anyone switches through.
constexpr long kMaxWorkspace = 1 << 16;

struct Connections {
  std::string requests;  // the request socket's path; each request has a connection
  common::UniqueFd events;
  std::string pending;  // the part of a line read so far
  HyprlandState state;
  // Set by an event that state cannot follow and cleared only by a monitor list that was read and
  // parsed, so a failed request is tried again at the next read.
  bool askAgain = false;
};

bool usable(long workspace) { return workspace >= 1 && workspace <= kMaxWorkspace; }

// The number at the start of text, -1 when it starts with none.
long leadingNumber(const std::string& text) {
  // strtol stops at the first character that is no digit, so "3,web" gives 3; when end has not
  // moved nothing was read, and the -1 returned is not a usable workspace.
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() ? value : -1;
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The peer is checked before a byte is written. The reply is read until the compositor closes the
// connection, which is why each request needs a new one.
bool ask(const std::string& socketPath, const std::string& command, std::string& reply,
         std::string& error) {
  const common::UniqueFd fd = ipc::connectTo(socketPath, error);
  return fd.valid() && peerIsOwnUser(fd.get(), error) && writeWhole(fd.get(), command, error) &&
         readToEnd(fd.get(), reply, kMaxReply, kSocketReplyTimeoutMs, error);
}

bool readMonitors(Connections& connections, std::string& error) {
  std::string reply;
  if (!ask(connections.requests, "j/monitors", reply, error)) return false;
  // Parsed into a fresh state, so an unreadable reply leaves the last good one in place.
  HyprlandState fresh;
  if (!parseHyprlandMonitors(reply, fresh)) {
    error = "Hyprland sent an unreadable monitor list";
    return false;
  }
  connections.state = fresh;
  connections.askAgain = false;
  return true;
}

News takeEvents(Connections& connections) {
  const bool open = readPending(connections.events.get(), connections.pending);
  News news = News::kNone;
  std::string& pending = connections.pending;
  for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    const HyprlandNews said = applyHyprlandEvent(pending.substr(0, end), connections.state);
    if (said == HyprlandNews::kAskAgain) connections.askAgain = true;
    // kAskAgain is news as well: the new list is asked for only when the caller reads.
    if (said != HyprlandNews::kNone) news = News::kChanged;
  }
  // Only an unfinished line is left in pending here, so the limit measures one line, not a burst
  // of them.
  if (!open || pending.size() > kMaxLine) return News::kEnded;
  return news;
}

}  // namespace

bool parseHyprlandMonitors(const std::string& json, HyprlandState& state) {
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return false;
  state = HyprlandState();
  for (const nlohmann::json& monitor : parsed) {
    if (!monitor.is_object()) return false;
    const auto name = monitor.find("name");
    const auto active = monitor.find("activeWorkspace");
    if (name == monitor.end() || !name->is_string() || active == monitor.end() ||
        !active->is_object())
      continue;
    const auto id = active->find("id");
    if (id == active->end() || !id->is_number_integer()) continue;
    // Stored as it comes, numbers below 1 included; hyprlandVisible() drops those.
    state.workspaceOn[name->get<std::string>()] = id->get<long>();
    const auto focused = monitor.find("focused");
    if (focused != monitor.end() && focused->is_boolean() && focused->get<bool>())
      state.focusedMonitor = name->get<std::string>();
  }
  return true;
}

HyprlandNews applyHyprlandEvent(const std::string& line, HyprlandState& state) {
  const size_t mark = line.find(">>");
  if (mark == std::string::npos) return HyprlandNews::kNone;
  const std::string event = line.substr(0, mark), data = line.substr(mark + 2);
  if (event == "workspacev2") {
    // The event names no monitor, so it is booked on the focused one: with DP-1 focused,
    // "workspacev2>>3,web" makes DP-1 show workspace 3, which is desktop 2.
    const long workspace = leadingNumber(data);
    if (!usable(workspace) || state.focusedMonitor.empty()) return HyprlandNews::kNone;
    state.workspaceOn[state.focusedMonitor] = workspace;
    return HyprlandNews::kChanged;
  }
  if (event == "focusedmonv2") {
    // MONITOR,WORKSPACE: a monitor's name holds no comma, so the last one splits.
    const size_t comma = data.rfind(',');
    if (comma == std::string::npos) return HyprlandNews::kNone;
    state.focusedMonitor = data.substr(0, comma);
    const long workspace = leadingNumber(data.substr(comma + 1));
    if (usable(workspace)) state.workspaceOn[state.focusedMonitor] = workspace;
    return HyprlandNews::kChanged;
  }
  if (event == "monitoradded" || event == "monitoraddedv2" || event == "monitorremoved" ||
      event == "monitorremovedv2" || event == "moveworkspacev2")
    return HyprlandNews::kAskAgain;
  return HyprlandNews::kNone;
}

Visible hyprlandVisible(const HyprlandState& state) {
  Visible visible;
  for (const auto& [monitor, workspace] : state.workspaceOn) {
    if (!usable(workspace)) continue;
    // With DP-1 on workspace 2 and HDMI-A-1 on 5, the desktops are 1 and 4 and count is 5, the
    // highest number shown. The names below are that many empty strings, which kMaxWorkspace keeps
    // to 65536.
    visible.byOutput[monitor] = workspace - 1;
    visible.count = std::max(visible.count, workspace);
  }
  // Looked up with find(), as [] would add a desktop for a monitor that shows none.
  const auto focused = visible.byOutput.find(state.focusedMonitor);
  if (focused != visible.byOutput.end()) visible.focused = focused->second;
  visible.names.assign(static_cast<size_t>(visible.count), "");
  return visible;
}

std::string hyprlandSocketFolder() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  // The signature becomes part of a path: only one folder's name is taken.
  if (!signature || !*signature || std::string(signature).find('/') != std::string::npos ||
      std::string(signature) == "." || std::string(signature) == "..")
    return "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    const std::string folder = std::string(runtime) + "/hypr/" + signature;
    if (isFolder(folder)) return folder;
  }
  return std::string("/tmp/hypr/") + signature;
}

bool openHyprlandSource(WorkspaceSource& source, std::string& error) {
  const std::string folder = hyprlandSocketFolder();
  if (folder.empty()) {
    error = "HYPRLAND_INSTANCE_SIGNATURE names no instance";
    return false;
  }
  auto connections = std::make_shared<Connections>();
  connections->requests = folder + "/.socket.sock";
  // Connected before the monitor list is asked for, so a switch in between waits on this socket as
  // an event and is not lost.
  connections->events = ipc::connectTo(folder + "/.socket2.sock", error);
  // Older Hyprland keeps its sockets in the shared /tmp, where anyone may make the folder:
  // only the user's own compositor is listened to.
  if (!connections->events.valid() || !peerIsOwnUser(connections->events.get(), error) ||
      !readMonitors(*connections, error))
    return false;
  source.kind = "Hyprland IPC";
  source.fd = connections->events.get();
  // The callbacks hold a plain pointer, valid as long as source.connections keeps the object.
  Connections* own = connections.get();
  source.takeNews = [own] { return takeEvents(*own); };
  source.read = [own](Visible& visible, std::string& message) {
    if (own->askAgain && !readMonitors(*own, message)) return false;
    visible = hyprlandVisible(own->state);
    return true;
  };
  source.connections = connections;
  return true;
}

}  // namespace marvot::workspaces
