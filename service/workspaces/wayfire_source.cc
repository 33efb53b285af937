#include "service/workspaces/wayfire_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "service/workspaces/i3_ipc.h"
#include "service/workspaces/socket_io.h"

namespace marvot::workspaces {
namespace {

// A reply beyond this is no output list.
constexpr std::uint32_t kMaxMessage = 16u << 20;
// A grid beyond this many columns or rows is no grid anyone switches through.
constexpr long kMaxGridSide = 256;
// Every event: a watch that names events is refused whole for one name wayfire does not
// know (0.10 knows no "output-added"), so takeEvents picks out the outputs' and workspace
// sets' own ("output-wset-changed", "wset-workspace-changed", ...) instead.
constexpr char kWatchedEvents[] = R"({"method":"window-rules/events/watch","data":{}})";
constexpr const char* kNewsPrefixes[] = {"output-", "wset-"};
constexpr char kListOutputs[] = R"({"method":"window-rules/list-outputs","data":{}})";

struct Connections {
  common::UniqueFd commands, events;
  std::string pending;  // the part of an event read so far
};

long number(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_number_integer() ? found->get<long>() : -1;
}

std::uint32_t lengthOf(const char* header) {
  std::uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  return length;
}

bool receive(int fd, std::string& json, std::string& error) {
  char header[4];
  if (!readExactly(fd, header, sizeof header, kSocketReplyTimeoutMs, error)) return false;
  const std::uint32_t length = lengthOf(header);
  if (length > kMaxMessage) {
    error = "wayfire's IPC sent an oversized message";
    return false;
  }
  json.assign(length, '\0');
  return readExactly(fd, json.data(), length, kSocketReplyTimeoutMs, error);
}

bool isEvent(const std::string& json) {
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  return parsed.is_object() && parsed.contains("event");
}

// An event about what an output shows or which outputs there are; not one about a view,
// a plugin or the keyboard.
bool isNews(const std::string& json) {
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto event = parsed.find("event");
  if (event == parsed.end() || !event->is_string()) return false;
  const std::string name = event->get<std::string>();
  for (const char* prefix : kNewsPrefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// The replies on the command connection come in order; an event there is none of ours.
bool request(int fd, const std::string& json, std::string& reply, std::string& error) {
  if (!writeWhole(fd, wayfireMessage(json), error)) return false;
  do {
    if (!receive(fd, reply, error)) return false;
  } while (isEvent(reply));
  return true;
}

bool watch(int fd, std::string& error) {
  std::string reply;
  if (!request(fd, kWatchedEvents, reply, error)) return false;
  const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_object() && parsed.value("result", "") == "ok") return true;
  error = "wayfire's IPC refused to report workspace events (is the ipc-rules plugin enabled?)";
  return false;
}

bool readOutputs(int fd, Visible& visible, std::string& error) {
  std::string reply;
  if (!request(fd, kListOutputs, reply, error)) return false;
  if (parseWayfireOutputs(reply, visible)) return true;
  error = "wayfire's IPC sent an unreadable output list (is the ipc-rules plugin enabled?)";
  return false;
}

// Every whole event of the outputs read is news; the socket closing is the end.
News takeEvents(Connections& connections) {
  const bool open = readPending(connections.events.get(), connections.pending);
  News news = News::kNone;
  std::string& pending = connections.pending;
  while (pending.size() >= 4 && pending.size() - 4 >= lengthOf(pending.data())) {
    const std::uint32_t length = lengthOf(pending.data());
    if (isNews(pending.substr(4, length))) news = News::kChanged;
    pending.erase(0, 4 + static_cast<size_t>(length));
  }
  if (pending.size() >= 4 && lengthOf(pending.data()) > kMaxMessage) return News::kEnded;
  return open ? news : News::kEnded;
}

}  // namespace

std::string wayfireMessage(const std::string& json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + json;
}

bool parseWayfireOutputs(const std::string& json, Visible& visible) {
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return false;
  visible = Visible();
  bool first = true;
  for (const nlohmann::json& output : parsed) {
    if (!output.is_object()) return false;
    const auto name = output.find("name");
    const auto grid = output.find("workspace");
    if (name == output.end() || !name->is_string() || grid == output.end() || !grid->is_object())
      continue;
    const long x = number(*grid, "x"), y = number(*grid, "y");
    const long columns = number(*grid, "grid_width"), rows = number(*grid, "grid_height");
    if (columns < 1 || rows < 1 || columns > kMaxGridSide || rows > kMaxGridSide || x < 0 ||
        y < 0 || x >= columns || y >= rows)
      continue;
    const long desktop = y * columns + x;
    visible.byOutput[name->get<std::string>()] = desktop;
    visible.count = std::max(visible.count, columns * rows);
    // The IPC's list names no focus; the first output stands for it.
    if (first) visible.focused = desktop;
    first = false;
  }
  visible.names.assign(static_cast<size_t>(visible.count), "");
  return true;
}

bool openWayfireSource(const std::string& socketPath, WorkspaceSource& source, std::string& error) {
  auto connections = std::make_shared<Connections>();
  connections->commands = ipc::connectTo(socketPath, error);
  if (!connections->commands.valid() || !peerIsOwnUser(connections->commands.get(), error))
    return false;
  connections->events = ipc::connectTo(socketPath, error);
  if (!connections->events.valid() || !watch(connections->events.get(), error)) return false;
  Visible first;
  if (!readOutputs(connections->commands.get(), first, error)) return false;
  source.kind = "wayfire IPC";
  source.fd = connections->events.get();
  Connections* own = connections.get();
  source.takeNews = [own] { return takeEvents(*own); };
  source.read = [own](Visible& visible, std::string& message) {
    return readOutputs(own->commands.get(), visible, message);
  };
  source.connections = connections;
  return true;
}

}  // namespace marvot::workspaces
