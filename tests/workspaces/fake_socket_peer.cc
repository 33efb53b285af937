/*
 * A single thread does the socket work in rounds: it takes new connections, hands what clients
 * sent to the responder, writes the answers and then sends the queued broadcasts. The test's calls
 * to broadcast() and closeAll() only leave bytes or a flag under the mutex, so they return before
 * anything is sent or closed. The client list has no lock, which holds only while subscribe() is
 * called from the responder, on that same thread.
 */
#include "tests/workspaces/fake_socket_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {
namespace {

// Writes whole, blocking: the test's messages are small and the client reads them.
void writeWhole(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<size_t>(wrote);
  }
}

}  // namespace

FakeSocketPeer::FakeSocketPeer(const std::string& path, Responder responder, bool subscribeAll)
    : responder_(std::move(responder)), subscribeAll_(subscribeAll) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path is refused too, as the ending zero needs a byte.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.data(), path.size());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      listen(listener_, 8))
    throw std::runtime_error("the fake peer cannot listen on " + path);
  thread_ = std::thread([this] { serve(); });
}

FakeSocketPeer::~FakeSocketPeer() {
  {
    // The thread must be joined before the descriptors are closed, since it polls and reads them
    // until it sees stop_.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.join();
  for (Client& client : clients_)
    if (client.fd >= 0) close(client.fd);
  if (listener_ >= 0) close(listener_);
}

void FakeSocketPeer::broadcast(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  outgoing_.push_back(bytes);
}

void FakeSocketPeer::closeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
}

void FakeSocketPeer::subscribe(size_t client) { clients_[client].subscribed = true; }

void FakeSocketPeer::acceptClients() {
  for (;;) {
    // On Linux the new socket does not inherit SOCK_NONBLOCK from the listener, so writes to it
    // block.
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    clients_.push_back(Client{fd, "", subscribeAll_});
  }
}

void FakeSocketPeer::readClients() {
  for (size_t i = 0; i < clients_.size(); ++i) {
    Client& client = clients_[i];
    if (client.fd < 0) continue;
    char chunk[4096];
    const ssize_t got = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0) {
      close(client.fd);
      // The entry stays, marked by -1, because the responder and subscribe() know clients by their
      // index.
      client.fd = -1;
      continue;
    }
    if (got < 0) continue;
    client.received.append(chunk, static_cast<size_t>(got));
    for (;;) {
      const PeerAnswer answer = responder_(client.received, i);
      // One read may hold several requests, so the responder is asked until it does nothing, which
      // means that it waits for more bytes.
      if (answer.taken == 0 && answer.reply.empty() && !answer.close) break;
      client.received.erase(0, answer.taken);
      writeWhole(client.fd, answer.reply);
      if (answer.close) {
        close(client.fd);
        client.fd = -1;
        break;
      }
      // Nothing was taken, so asking again with the same bytes could repeat this reply forever.
      if (answer.taken == 0) break;
    }
  }
}

void FakeSocketPeer::sendOutgoing() {
  std::vector<std::string> outgoing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but written without it, so a slow client does not hold up
    // broadcast().
    outgoing.swap(outgoing_);
  }
  for (const std::string& bytes : outgoing)
    for (Client& client : clients_)
      if (client.fd >= 0 && client.subscribed) writeWhole(client.fd, bytes);
}

void FakeSocketPeer::serve() {
  for (;;) {
    bool closing = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      closing = closing_;
    }
    if (closing) {
      for (Client& client : clients_)
        if (client.fd >= 0) close(client.fd);
      clients_.clear();
      close(listener_);
      listener_ = -1;
      return;
    }
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
    for (const Client& client : clients_)
      if (client.fd >= 0) fds.push_back({client.fd, POLLIN, 0});
    // Nothing wakes this poll for a broadcast or a flag; the 10 ms limit bounds how long they
    // wait.
    poll(fds.data(), fds.size(), 10);
    acceptClients();
    readClients();
    sendOutgoing();
  }
}

}  // namespace testsupport
