#include "workspace_switch.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace workspace_switch {
namespace {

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

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

bool openExtWorkspace(Switcher& switcher) {
  switcher.display = wl_display_connect(nullptr);
  if (!switcher.display) {
    std::fprintf(stderr, "switch_probe: no SWAYSOCK and no Wayland display\n");
    return false;
  }
  switcher.registry = wl_display_get_registry(switcher.display);
  wl_registry_add_listener(switcher.registry, &kRegistryListener, &switcher.workspaces);
  if (wl_display_roundtrip(switcher.display) < 0 || !switcher.workspaces.manager) {
    std::fprintf(stderr, "switch_probe: the compositor offers no ext_workspace_manager_v1\n");
    return false;
  }
  if (wl_display_roundtrip(switcher.display) < 0 || !switcher.workspaces.done) {
    std::fprintf(stderr, "switch_probe: the compositor did not describe its workspaces\n");
    return false;
  }
  return true;
}

}  // namespace

Switcher::~Switcher() {
  if (display) wl_display_disconnect(display);
}

bool open(Switcher& switcher) {
  switcher.sway = std::getenv("SWAYSOCK") != nullptr;
  return switcher.sway ? sway_ipc::connect(switcher.ipc) : openExtWorkspace(switcher);
}

bool send(Switcher& switcher, const std::string& step) {
  if (switcher.sway) return sway_ipc::send(switcher.ipc, sway_ipc::kRunCommand, swayCommand(step));
  for (long number : numbers(step))
    if (number < 1 ||
        !ext_workspaces::activate(switcher.workspaces, static_cast<size_t>(number - 1))) {
      std::fprintf(stderr, "switch_probe: the compositor has no workspace %ld\n", number);
      return false;
    }
  return wl_display_flush(switcher.display) >= 0;
}

bool finish(Switcher& switcher) {
  if (!switcher.sway) return wl_display_roundtrip(switcher.display) >= 0;
  sway_ipc::Message message;
  do {
    if (!sway_ipc::receive(switcher.ipc, message)) return false;
  } while (message.type & sway_ipc::kEventBit);
  if (message.payload.find("\"success\": false") != std::string::npos ||
      message.payload.find("\"success\":false") != std::string::npos) {
    std::fprintf(stderr, "switch_probe: sway refused a switch: %s\n", message.payload.c_str());
    return false;
  }
  return true;
}

}  // namespace workspace_switch
