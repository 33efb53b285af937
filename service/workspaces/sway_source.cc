/*
 * Follows workspaces over the i3 IPC with two connections: events arrive on one, and the workspace
 * list is asked for on the other, so a reply never has to be picked out from among events. An
 * event's content is not used; it only makes takeNews report a change, after which read fetches
 * the whole list anew. queryVisible does a single such read without subscribing.
 */
#include "service/workspaces/sway_source.h"

#include <poll.h>

#include "service/workspaces/i3_ipc.h"

namespace marvot::workspaces {
namespace {

struct Connections {
  common::UniqueFd commands, events;
};

bool readOn(int fd, Visible& visible, std::string& error) {
  std::string reply;
  if (!ipc::request(fd, ipc::kGetWorkspaces, "", reply, error)) return false;
  std::vector<Workspace> workspaces;
  if (!parseWorkspaces(reply, workspaces)) {
    error = "the IPC peer sent an unreadable workspace list";
    return false;
  }
  // Set only once the whole list has parsed, so a failed read leaves the caller's last state as it
  // was.
  visible = visibleDesktops(workspaces);
  return true;
}

// Every event is news: a workspace shown, made, emptied or renamed, an output added or
// gone.
News takeEvents(int fd) {
  News news = News::kNone;
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    // A timeout of 0 keeps this from waiting: the loop drains what is queued and folds it into one
    // answer, so three queued events give a single kChanged.
    if (poll(&ready, 1, 0) <= 0) return news;
    // A hangup with data still queued is not the end yet; the remaining messages are read first.
    if (ready.revents & (POLLHUP | POLLERR) && !(ready.revents & POLLIN)) return News::kEnded;
    ipc::Message message;
    std::string error;
    if (!ipc::receive(fd, message, error)) return News::kEnded;
    // The reply to a request lacks the event bit and is no news.
    if (message.type & ipc::kEventBit) news = News::kChanged;
  }
}

}  // namespace

bool queryVisible(const std::string& socketPath, Visible& visible, std::string& error) {
  const common::UniqueFd fd = ipc::connectTo(socketPath, error);
  return fd.valid() && readOn(fd.get(), visible, error);
}

// Fills source only after both connections and the subscription stand, so on failure the caller
// can offer the same source to another protocol.
bool openIpcSource(const std::string& socketPath, WorkspaceSource& source, std::string& error) {
  auto connections = std::make_shared<Connections>();
  connections->commands = ipc::connectTo(socketPath, error);
  if (!connections->commands.valid()) return false;
  connections->events = ipc::connectTo(socketPath, error);
  if (!connections->events.valid()) return false;
  // Output events came later than workspace events (sway 1.7 refuses them); the outputs
  // are followed on the display connection too, so workspace events alone will do.
  bool subscribed = false;
  for (const char* events : {R"(["workspace","output"])", R"(["workspace"])"}) {
    std::string reply;
    if (!ipc::request(connections->events.get(), ipc::kSubscribe, events, reply, error))
      return false;
    // A refusal is a reply without "true" and leads to the narrower list; a request that fails
    // outright ends the attempt instead.
    subscribed = reply.find("true") != std::string::npos;
    if (subscribed) break;
  }
  if (!subscribed) {
    error = "the IPC peer refused to report workspace events";
    return false;
  }
  source.kind = "sway IPC";
  source.fd = connections->events.get();
  const int events = connections->events.get();
  const int commands = connections->commands.get();
  // The functions hold bare descriptor numbers; source.connections owns the descriptors and must
  // live as long as the functions are used.
  source.takeNews = [events] { return takeEvents(events); };
  source.read = [commands](Visible& visible, std::string& message) {
    return readOn(commands, visible, message);
  };
  source.connections = connections;
  return true;
}

}  // namespace marvot::workspaces
