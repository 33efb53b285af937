/*
 * Switches workspaces through one of three channels: sway's IPC, wayfire's IPC or the
 * ext-workspace protocol over Wayland. open picks the channel from the environment and records it
 * in the Switcher's kind, which send and finish then branch on, so open must succeed first. A step
 * is a comma-separated list of numbers that send turns into requests without reading any answer.
 * finish collects the answers and belongs after each send, since replies left unread would be
 * taken for those of the next step.
 */
#include "workspace_switch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "json_scan.h"

namespace workspace_switch {
namespace {

// Splits at commas and reads each piece as decimal: "2,4" gives 2 and 4, and an empty step gives
// an empty list. A piece that does not start with a number becomes 0.
std::vector<long> numbers(const std::string& step) {
  std::vector<long> list;
  std::istringstream words(step);
  std::string word;
  while (std::getline(words, word, ',')) list.push_back(std::strtol(word.c_str(), nullptr, 10));
  return list;
}

std::string swayCommand(const std::string& step) {
  std::string command;
  for (long number : numbers(step)) {
    if (!command.empty()) command += "; ";
    command += "workspace number " + std::to_string(number);
  }
  return command;
}

void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
  ext_workspaces::bindIfManager(registry, id, interface,
                                *static_cast<ext_workspaces::Manager*>(data));
}

// Removals are ignored, but the listener still needs this entry because libwayland aborts on a
// null handler.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

bool openExtWorkspace(Switcher& switcher) {
  switcher.display = wl_display_connect(nullptr);
  if (!switcher.display) {
    std::fprintf(stderr, "switch_probe: no SWAYSOCK and no Wayland display\n");
    return false;
  }
  switcher.registry = wl_display_get_registry(switcher.display);
  // The listener keeps a pointer into switcher, so switcher must stay where it is while the
  // display dispatches events.
  wl_registry_add_listener(switcher.registry, &kRegistryListener, &switcher.workspaces);
  // This round trip delivers the globals, and onGlobal binds the manager during it.
  if (wl_display_roundtrip(switcher.display) < 0 || !switcher.workspaces.manager) {
    std::fprintf(stderr, "switch_probe: the compositor offers no ext_workspace_manager_v1\n");
    return false;
  }
  // The manager was bound only during the first round trip, so the events describing its
  // workspaces need a second one.
  if (wl_display_roundtrip(switcher.display) < 0 || !switcher.workspaces.done) {
    std::fprintf(stderr, "switch_probe: the compositor did not describe its workspaces\n");
    return false;
  }
  return true;
}

bool openWayfire(Switcher& switcher) {
  std::string reply;
  if (!wayfire_ipc::connect(switcher.wayfire) ||
      !wayfire_ipc::request(switcher.wayfire, "window-rules/list-outputs", "{}", reply))
    return false;
  switcher.outputs = wayfire_ipc::parseOutputs(reply);
  // sendWayfire pairs the first number of a step with the first output, so sorting by name keeps
  // that pairing independent of the order wayfire lists them in.
  std::sort(switcher.outputs.begin(), switcher.outputs.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  if (switcher.outputs.empty() || switcher.outputs.front().columns < 1) {
    std::fprintf(stderr, "switch_probe: wayfire lists no output with a grid: %s\n", reply.c_str());
    return false;
  }
  return true;
}

bool sendWayfire(Switcher& switcher, const std::string& step) {
  const std::vector<long> wanted = numbers(step);
  if (wanted.size() > switcher.outputs.size()) {
    std::fprintf(stderr, "switch_probe: step %s names more outputs than wayfire has\n",
                 step.c_str());
    return false;
  }
  std::string requests;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const wayfire_ipc::Output& output = switcher.outputs[i];
    // Counts from 0, row by row: workspace 5 on a grid 3 columns wide is place 4, hence x 1 and y
    // 1.
    const long place = wanted[i] - 1;
    requests += wayfire_ipc::message(
        "vswitch/set-workspace", R"({"x":)" + std::to_string(place % output.columns) + R"(,"y":)" +
                                     std::to_string(place / output.columns) + R"(,"output-id":)" +
                                     std::to_string(output.id) + "}");
  }
  // One reply is due for each request, and finishWayfire counts them down from here.
  switcher.pendingReplies = wanted.size();
  return wayfire_ipc::sendRaw(switcher.wayfire, requests);
}

bool finishWayfire(Switcher& switcher) {
  for (; switcher.pendingReplies > 0; --switcher.pendingReplies) {
    std::string reply;
    if (!wayfire_ipc::receive(switcher.wayfire, reply)) return false;
    if (json_scan::unquote(json_scan::member(reply, "result")) != "ok") {
      std::fprintf(stderr, "switch_probe: wayfire refused a switch: %s\n", reply.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

Switcher::~Switcher() {
  if (display) wl_display_disconnect(display);
}

bool open(Switcher& switcher) {
  // Only the variable's presence counts, and SWAYSOCK wins when both are set.
  if (std::getenv("SWAYSOCK")) {
    switcher.kind = Kind::kSway;
    return sway_ipc::connect(switcher.ipc);
  }
  if (std::getenv("WAYFIRE_SOCKET")) {
    switcher.kind = Kind::kWayfire;
    return openWayfire(switcher);
  }
  switcher.kind = Kind::kExtWorkspace;
  return openExtWorkspace(switcher);
}

bool send(Switcher& switcher, const std::string& step) {
  if (switcher.kind == Kind::kWayfire) return sendWayfire(switcher, step);
  if (switcher.kind == Kind::kSway)
    return sway_ipc::send(switcher.ipc, sway_ipc::kRunCommand, swayCommand(step));
  // The test for numbers below 1 must come before the cast, as 0 - 1 would wrap to a huge index.
  for (long number : numbers(step))
    if (number < 1 ||
        !ext_workspaces::activate(switcher.workspaces, static_cast<size_t>(number - 1))) {
      std::fprintf(stderr, "switch_probe: the compositor has no workspace %ld\n", number);
      return false;
    }
  return wl_display_flush(switcher.display) >= 0;
}

bool finish(Switcher& switcher) {
  if (switcher.kind == Kind::kWayfire) return finishWayfire(switcher);
  if (switcher.kind == Kind::kExtWorkspace) return wl_display_roundtrip(switcher.display) >= 0;
  sway_ipc::Message message;
  // Events can arrive ahead of the command's reply on the same connection, so they are read and
  // dropped.
  do {
    if (!sway_ipc::receive(switcher.ipc, message)) return false;
  } while (message.type & sway_ipc::kEventBit);
  // The payload is searched as text, hence both spacings; one failed command among several is
  // enough to fail the step.
  if (message.payload.find("\"success\": false") != std::string::npos ||
      message.payload.find("\"success\":false") != std::string::npos) {
    std::fprintf(stderr, "switch_probe: sway refused a switch: %s\n", message.payload.c_str());
    return false;
  }
  return true;
}

}  // namespace workspace_switch
