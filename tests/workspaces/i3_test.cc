// i3 on X11 publishes to EWMH only the workspaces that exist; the service takes the
// workspace's number from i3's IPC instead, so workspace 3 shows entry 2 even when 1 and
// 2 are empty and gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
// After gtest, whose None Xlib's macro would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "common/command.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::TempDir;

void writeSolid(const std::string& path, unsigned long colour) {
  std::string data = "P6\n16 16\n255\n";
  for (int i = 0; i < 16 * 16; ++i) {
    data += static_cast<char>(colour >> 16);
    data += static_cast<char>(colour >> 8 & 0xff);
    data += static_cast<char>(colour & 0xff);
  }
  testsupport::writeFile(path, data);
}

unsigned long rootMiddle() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0x808080;
  const int x = DisplayWidth(display, 0) / 2, y = DisplayHeight(display, 0) / 2;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xffffff : 0x808080;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return pixel;
}

bool i3Ready() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom socket = XInternAtom(display, "I3_SOCKET_PATH", True);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  const bool ready =
      socket != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), socket, 0, 256, False,
                         AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
      items > 0;
  if (data) XFree(data);
  XCloseDisplay(display);
  return ready;
}

void workspace(const std::string& number) {
  ASSERT_EQ(common::runProgram({"i3-msg", "workspace", number}, common::ChildOutput::kNull), 0);
}

TEST(I3Test, AWorkspaceShowsTheEntryOfItsNumberWhateverExists) {
  TempDir home, runtime;
  testsupport::ScopedEnv homeVariable("HOME", home.path());
  testsupport::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
  testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
  testsupport::VirtualDisplay display(320, 240);
  testsupport::writeFile(home / "i3.conf", "# i3 config file (v4)\n");
  testsupport::Launch launch;
  launch.argv = {"i3", "-c", home / "i3.conf"};
  testsupport::Child i3(launch);
  ASSERT_TRUE(testsupport::waitUntil(10000, i3Ready));

  const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  std::string list = "# wallpapers\n";
  for (int i = 0; i < 4; ++i) {
    writeSolid(home / (std::to_string(i) + ".ppm"), colours[i]);
    list += "Stretch : " + std::to_string(i) + ".ppm\n";
  }
  testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
  mkdir((home / ".brisvel").c_str(), 0755);
  testsupport::writeFile(home / ".brisvel/brisvel.lst", list);

  // Workspace 1 is empty, so i3 lets it go at the switch: 3 is then its first and only.
  workspace("3");
  ASSERT_EQ(common::runProgram({MARVOT_PROGRAM}), 0);
  EXPECT_EQ(rootMiddle(), colours[2]);
  // The watcher follows, between empty workspaces too; 6 is entry 5 modulo 4.
  const struct {
    std::string workspace;
    unsigned long colour;
  } steps[] = {{"2", colours[1]}, {"4", colours[3]}, {"6", colours[1]}, {"1", colours[0]}};
  for (const auto& step : steps) {
    workspace(step.workspace);
    EXPECT_TRUE(testsupport::waitUntil(5000, [&] { return rootMiddle() == step.colour; }))
        << "workspace " << step.workspace;
  }
}

// A peer at the socket I3_SOCKET_PATH names that never gives a usable answer: any X client
// may set that property, so the service must not wait on it.
enum class PeerKind {
  kSlow,   // a reply's header, one byte every 1.5 s
  kFlood,  // events without end, never the reply
};

class FakePeer {
 public:
  FakePeer(const std::string& path, PeerKind kind) : kind_(kind) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakePeer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int connections() const { return connections_; }

 private:
  bool readable(int fd, int timeoutMs) {
    pollfd ready = {fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) > 0;
  }
  void serve() {
    while (!stop_) {
      if (!readable(listener_, 50)) continue;
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ++connections_;
      kind_ == PeerKind::kSlow ? dribble(peer) : flood(peer);
      close(peer);
    }
  }
  // Until the service hangs up: its request is read and never answered whole.
  void dribble(int peer) {
    const std::string header = std::string("i3-ipc") + std::string("\x10\0\0\0\x01\0\0\0", 8);
    for (size_t i = 0; !stop_; ++i) {
      char scrap[256];
      while (readable(peer, 0))
        if (recv(peer, scrap, sizeof scrap, MSG_DONTWAIT) <= 0) return;
      if (send(peer, &header[i % header.size()], 1, MSG_NOSIGNAL) != 1) return;
      for (int slept = 0; slept < 1500 && !stop_; slept += 50) usleep(50000);
    }
  }
  void flood(int peer) {
    const std::string payload = R"({"change":"focus"})";
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    const std::uint32_t type = 0x80000000u;
    std::string event = "i3-ipc";
    event.append(reinterpret_cast<const char*>(&length), 4);
    event.append(reinterpret_cast<const char*>(&type), 4);
    event += payload;
    while (!stop_) {
      pollfd ready = {peer, POLLOUT, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      if (send(peer, event.data(), event.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN)
        return;
    }
  }

  PeerKind kind_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

void setRootText(const std::string& property, const std::string& value) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XChangeProperty(
      display, DefaultRootWindow(display), XInternAtom(display, property.c_str(), False),
      XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
      reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  XCloseDisplay(display);
}

class HostileI3Peer : public ::testing::TestWithParam<PeerKind> {};

// With the property set under an EWMH window manager, the desktop comes from EWMH: the
// first show, and the watcher's switches after it, each within moments, with one message.
TEST_P(HostileI3Peer, TheEwmhDesktopIsUsedWithinMomentsWithOneMessage) {
  TempDir home, runtime;
  testsupport::ScopedEnv homeVariable("HOME", home.path());
  testsupport::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path());
  testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
  testsupport::VirtualDisplay display(320, 240);
  display.startWindowManager();
  const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  std::string list = "# wallpapers\n";
  for (int i = 0; i < 4; ++i) {
    writeSolid(home / (std::to_string(i) + ".ppm"), colours[i]);
    list += "Stretch : " + std::to_string(i) + ".ppm\n";
  }
  testsupport::writeFile(home / ".desktop.conf", "Run=on\n");
  mkdir((home / ".brisvel").c_str(), 0755);
  testsupport::writeFile(home / ".brisvel/brisvel.lst", list);
  FakePeer peer(runtime / "i3-ipc.sock", GetParam());
  setRootText("I3_SOCKET_PATH", runtime / "i3-ipc.sock");
  ASSERT_EQ(common::runProgram({"wmctrl", "-s", "1"}), 0);

  testsupport::Launch launch;
  launch.argv = {MARVOT_PROGRAM};
  launch.errPath = home / "session.log";
  testsupport::Child marvot(launch);
  // Each exchange with the peer is given a few seconds in all, not one per byte.
  ASSERT_EQ(marvot.waitForExit(20000), 0) << testsupport::readFile(launch.errPath);
  EXPECT_GE(peer.connections(), 1);
  EXPECT_EQ(rootMiddle(), colours[1]);
  for (int desktop : {2, 3, 0}) {
    ASSERT_EQ(common::runProgram({"wmctrl", "-s", std::to_string(desktop)}), 0);
    EXPECT_TRUE(testsupport::waitUntil(10000, [&] { return rootMiddle() == colours[desktop]; }))
        << "desktop " << desktop << "\n"
        << testsupport::readFile(launch.errPath);
  }
  // marvot and its watcher each say it once, whatever the number of looks.
  const std::string said = testsupport::readFile(launch.errPath);
  size_t messages = 0;
  for (size_t at = said.find("marvot: cannot use i3's workspaces: "); at != std::string::npos;
       at = said.find("marvot: cannot use i3's workspaces: ", at + 1))
    ++messages;
  EXPECT_GE(messages, 1u) << said;
  EXPECT_LE(messages, 2u) << said;
}

INSTANTIATE_TEST_SUITE_P(Peers, HostileI3Peer, ::testing::Values(PeerKind::kSlow, PeerKind::kFlood),
                         [](const ::testing::TestParamInfo<PeerKind>& kind) {
                           return std::string(kind.param == PeerKind::kSlow ? "Slow" : "Flood");
                         });

}  // namespace
