#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A compositor's IPC socket played by the test: a thread that listens on a Unix socket,
// answers what its clients send with the test's responder and sends them what the test
// says, so that recorded replies and event streams can be played to a source.
namespace testsupport {

// What the responder makes of the bytes a client sent so far: how many it took, what to
// write back, and whether to close the connection then (as a request socket does).
struct PeerAnswer {
  size_t taken = 0;
  std::string reply;
  bool close = false;
};

class FakeSocketPeer {
 public:
  using Responder = std::function<PeerAnswer(const std::string& received, size_t client)>;
  // With subscribeAll every client is reached by broadcasts from the start, as on an
  // event socket that clients only read.
  FakeSocketPeer(const std::string& path, Responder responder, bool subscribeAll = false);
  ~FakeSocketPeer();
  FakeSocketPeer(const FakeSocketPeer&) = delete;
  FakeSocketPeer& operator=(const FakeSocketPeer&) = delete;

  // Sends bytes to every client still connected that subscribed (the responder's say).
  void broadcast(const std::string& bytes);
  // Closes every connection and the socket, as a compositor that ends.
  void closeAll();
  // Marks client as one that broadcasts reach; for the responder.
  void subscribe(size_t client);

 private:
  struct Client {
    int fd = -1;
    std::string received;
    bool subscribed = false;
  };
  int listener_ = -1;
  Responder responder_;
  std::mutex mutex_;
  std::vector<Client> clients_;
  std::vector<std::string> outgoing_;
  bool subscribeAll_ = false;
  bool stop_ = false, closing_ = false;
  std::thread thread_;
  void serve();
  void acceptClients();
  void readClients();
  void sendOutgoing();
};

}  // namespace testsupport
