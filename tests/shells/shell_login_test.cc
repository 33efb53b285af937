// A login to GNOME (X11), GNOME Flashback and Cinnamon through their own session managers, which
// start what the XDG autostart folders hold: the project's autostart entry and script, with "Run at
// Boot" ticked (the link in ~/Startup) or not. The link names the service's copy where the test
// user may run it, in place of the installed /opt/bin/marvot.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/headless_gnome.h"
#include "tests/support/test_user.h"
#include "tests/support/virtual_display.h"

namespace {

using testsupport::GnomeShell;
using testsupport::HeadlessGnome;

constexpr int kLoginMs = 20000;
constexpr int kSwitchMs = 10000;
constexpr int kLookX = HeadlessGnome::kWidth * 5 / 8, kLookY = HeadlessGnome::kHeight * 3 / 8;
const std::uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

std::string backgroundSchema(GnomeShell shell) {
  return shell == GnomeShell::kCinnamon ? "org.cinnamon.desktop.background"
                                        : "org.gnome.desktop.background";
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        24)
      return false;
  return true;
}

std::string png(std::uint32_t rgb) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 64);
  gdk_pixbuf_fill(image, rgb << 8 | 0xff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(image, &data, &size, "png", nullptr, nullptr);
  const std::string bytes(data, size);
  g_free(data);
  g_object_unref(image);
  return bytes;
}

std::uint32_t looked(const HeadlessGnome& session) {
  const testsupport::Screenshot shot = session.capture();
  return shot.pixels.empty() ? 0x808080 : shot.at(kLookX, kLookY);
}

// The home as the editor leaves it, the project's autostart entry where the session looks
// for autostart entries, and a marker entry that tells when the session has run them.
void prepareLogin(HeadlessGnome& session, bool ticked) {
  std::string list = "# wallpapers\n";
  for (int k = 0; k < 4; ++k) {
    const std::string picture = "pictures/" + std::to_string(k) + ".png";
    session.writeHomeFile(picture, png(kColours[k]));
    list += "Stretch : " + session / picture + "\n";
  }
  session.writeHomeFile(".brisvel/brisvel.lst", list);
  session.writeHomeFile(".desktop.conf", "Run=on\n");
  const std::string startup = session.userCopy(STARTUP_SCRIPT);
  std::string entry = testsupport::readFile(STARTUP_ENTRY);
  for (size_t at; (at = entry.find("@STARTUP_PROGRAM@")) != std::string::npos;)
    entry.replace(at, 17, startup);
  session.writeHomeFile("xdg/autostart/brisvel-startup.desktop", entry);
  session.writeHomeFile("xdg/autostart/marker.desktop",
                        "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " +
                            session / "autostarted" + "\n");
  session.addEnvironment("XDG_CONFIG_DIRS=" + session / "xdg" + ":/etc/xdg");
  if (!ticked) return;
  session.writeHomeFile("Startup/.keep", "");
  const std::string link = session / "Startup/brisvel";
  ASSERT_EQ(symlink(session.userCopy(MARVOT_PROGRAM).c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), session.uid(), session.uid()), 0);
}

class ShellLogin : public ::testing::TestWithParam<GnomeShell> {};

TEST_P(ShellLogin, TickedTheSessionStartsTheServiceAndEachWorkspaceShowsItsEntry) {
  const HeadlessGnome session(GetParam(), {}, [](HeadlessGnome& s) { prepareLogin(s, true); });
  EXPECT_TRUE(
      testsupport::waitUntilByClock(kLoginMs, [&] { return near(looked(session), kColours[0]); }))
      << std::hex << looked(session);
  EXPECT_FALSE(testsupport::userProcesses(session.uid(), "marvot").empty());
  // As many as the session has: gnome-session's GNOME keeps its workspaces dynamic.
  const int count = session.workspaceCount();
  EXPECT_GE(count, 2);
  for (int step = 1; step <= count; ++step) {
    const int workspace = step % count;
    session.switchTo(workspace);
    EXPECT_TRUE(testsupport::waitUntilByClock(
        kSwitchMs, [&] { return near(looked(session), kColours[workspace % 4]); }))
        << workspace << ": " << std::hex << looked(session);
  }
}

TEST_P(ShellLogin, UntickedNothingStartsAndTheBackgroundIsTheUsers) {
  const std::string schema = backgroundSchema(GetParam());
  const HeadlessGnome session(GetParam(), {schema + " picture-options 'zoom'"},
                              [](HeadlessGnome& s) { prepareLogin(s, false); });
  const std::string before = session.settings(schema);
  ASSERT_TRUE(testsupport::waitUntilByClock(
      kLoginMs, [&] { return testsupport::exists(session / "autostarted"); }));
  // Well past the time a ticked login shows its picture in.
  EXPECT_FALSE(testsupport::waitUntilByClock(4000, [&] {
    return !testsupport::userProcesses(session.uid(), "marvot").empty() ||
           near(looked(session), kColours[0]);
  }));
  EXPECT_EQ(session.settings(schema), before);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellLogin,
                         ::testing::Values(GnomeShell::kGnomeSessionX11,
                                           GnomeShell::kFlashbackSession, GnomeShell::kCinnamon),
                         [](const ::testing::TestParamInfo<GnomeShell>& sessionParam) {
                           std::string name = testsupport::shellName(sessionParam.param);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
