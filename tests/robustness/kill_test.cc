// Saves interrupted by SIGKILL at many points lose nothing: the file is always
// either the old one or the new one, whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tests/robustness/session.h"

namespace robustness {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Reports files made in one folder whose names begin with a prefix.
class CreationWatch {
 public:
  CreationWatch(const std::string& folder, const std::string& prefix)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), prefix_(prefix) {
    if (!fd_.valid() || inotify_add_watch(fd_.get(), folder.c_str(), IN_CREATE) < 0) {
      throw std::runtime_error("inotify on " + folder);
    }
  }
  // The name of the first such file to appear; "" after timeoutMs without one.
  std::string wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{fd_.get(), POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len && std::string(event->name).rfind(prefix_, 0) == 0) return event->name;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return "";
  }

 private:
  common::UniqueFd fd_;
  std::string prefix_;
};

// Where the kills land: when the temporary file holds this share of the new
// file's bytes, or, past 1, this many microseconds after it appeared.
const std::vector<double> kKillPoints = {0,     0.05, 0.125, 0.25, 0.375, 0.5,   0.625, 0.75,
                                         0.875, 0.95, 1,     1000, 4000,  16000, 64000};

long sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Waits for the kill point on the temporary file at temp, then kills child.
// True when the kill came while the temporary file was still being written.
bool killAt(Child& child, const std::string& temp, long fullSize, double point) {
  const auto appeared = std::chrono::steady_clock::now();
  const auto giveUp = appeared + std::chrono::seconds(30);
  for (;;) {
    const long size = sizeOf(temp);
    const auto now = std::chrono::steady_clock::now();
    const bool due = point > 1
                         ? now - appeared >= std::chrono::microseconds(static_cast<long>(point))
                         : size >= static_cast<long>(point * static_cast<double>(fullSize));
    if (size < 0 || due || now > giveUp) {
      child.kill();
      return size >= 0 && size < fullSize;
    }
  }
}

TEST(KilledEditor, ListFileIsTheOldOrTheNewWhole) {
  EditorSession session;
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  std::string entries;
  for (int i = 0; i < 100000; ++i) {
    entries += (i ? "\n" : "") + std::string("Center : /pics/wall") + std::to_string(i) + ".jpg";
  }
  // Not in the editor's own form, so Apply changes every byte's place.
  const std::string oldText = entries + "\n\n";
  const std::string newText = kListHeader + entries + "\n";
  int cut = 0;
  for (double point : kKillPoints) {
    writeFile(session.listFile(), oldText);
    std::unique_ptr<Child> editor = session.startEditor();
    const std::string window = session.waitForWindow();
    ASSERT_FALSE(window.empty());
    CreationWatch watch(session.settings(), ".brisvel.lst.");
    // The click runs beside the watch: the save may be over before xdotool is.
    Launch click;
    click.argv = {"xdotool", "mousemove", "--window", window, "340", "482", "click", "1"};
    Child clicking(click);
    const std::string temp = watch.wait(30000);
    ASSERT_FALSE(temp.empty()) << "Apply made no temporary file";
    cut += killAt(*editor, session.settings(temp), static_cast<long>(newText.size()), point);
    const std::string text = readFile(session.listFile());
    EXPECT_TRUE(text == oldText || text == newText)
        << "killed at " << point << " into the save: " << text.size() << " bytes";
  }
  std::printf("%d of %zu kills cut the temporary file short\n", cut, kKillPoints.size());

  // The next Apply clears what the killed editors left: only the list stays.
  writeFile(session.listFile(), oldText);
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty());
  session.clickApply(window);
  EXPECT_TRUE(
      testsupport::waitUntil(30000, [&] { return readFile(session.listFile()) == newText; }));
  for (const std::string& name : testsupport::folderEntries(session.settings()))
    EXPECT_NE(name.rfind(".brisvel.lst.", 0), 0u) << name << " was left behind";
}

TEST(KilledScaler, OutputIsTheOldOrTheNewWhole) {
  testsupport::VirtualDisplay display;
  testsupport::TempDir dir;
  // Noise does not compress, so the level-9 save takes long enough to be cut.
  writePng(dir / "in.png", 1600, 1600, 7);
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "ref").c_str(), 0755), 0);
  const auto scale = [&](const std::string& output) {
    Launch launch;
    launch.argv = {VENDRIL_PROGRAM, "-i", dir / "in.png", "-o", output, "1600", "1600", "9"};
    return std::make_unique<Child>(launch);
  };
  ASSERT_EQ(scale(dir / "ref/out.png")->waitForExit(120000), 0);
  const std::string newImage = readFile(dir / "ref/out.png");
  writePng(dir / "out/out.png", 20, 10, 3);
  const std::string oldImage = readFile(dir / "out/out.png");
  ASSERT_NE(oldImage, newImage);

  int cut = 0;
  for (double point : kKillPoints) {
    CreationWatch watch(dir / "out", ".vendril-");
    std::unique_ptr<Child> scaler = scale(dir / "out/out.png");
    const std::string temp = watch.wait(60000);
    ASSERT_FALSE(temp.empty()) << "vendril made no temporary file";
    cut += killAt(*scaler, dir / ("out/" + temp), static_cast<long>(newImage.size()), point);
    const std::string image = readFile(dir / "out/out.png");
    EXPECT_TRUE(image == oldImage || image == newImage)
        << "killed " << point << " us into the save: " << image.size() << " bytes";
    if (image != oldImage) writeFile(dir / "out/out.png", oldImage);
  }
  std::printf("%d of %zu kills cut the temporary file short\n", cut, kKillPoints.size());

  // The next run clears what the killed ones left: only the output stays.
  ASSERT_EQ(scale(dir / "out/out.png")->waitForExit(120000), 0);
  EXPECT_EQ(testsupport::folderEntries(dir / "out"), std::vector<std::string>{"out.png"});
}

}  // namespace
}  // namespace robustness
