// "Run at Boot" at the next login on the window managers' own sessions, each
// started as a display manager starts it and set up as the README tells its
// user: the screen shows each desktop's entry within moments of the login and
// after switches; once the box is unticked, nothing of the service starts and
// the user's files are as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"
#include "tests/system/session_login.h"

namespace {

using systemtest::LoginAccount;
using testsupport::makeExecutable;
using testsupport::readFile;
using testsupport::writeFile;

struct Session {
  const char* name;
  const char* command;  // as the session's entry in /usr/share/xsessions runs it
  // Writes what the README gives this session's user, and a command that
  // creates marker after the session ran it.
  void (*setUp)(const LoginAccount& account, const std::string& marker);
  std::vector<std::string> userFiles;  // in the home; unchanged once unticked
  // Configuration folders besides the installed one, for a window manager whose
  // default configuration its user's copy still reads.
  const char* configDirs = "";
};

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

const std::string kProgram = LoginAccount::startupProgram();

void openboxSession(const LoginAccount& account, const std::string& marker) {
  // Nothing for the user to do: the session runs the installed autostart entry.
  mkdir(account.home(".config").c_str(), 0755);
  mkdir(account.home(".config/autostart").c_str(), 0755);
  writeFile(account.home(".config/autostart/marker.desktop"),
            "[Desktop Entry]\nType=Application\nName=Marker\nExec=/usr/bin/touch " + marker + "\n");
}

void fluxbox(const LoginAccount& account, const std::string& marker) {
  mkdir(account.home(".fluxbox").c_str(), 0755);
  // An overlay of the user's own, with a commented-out background line as
  // Debian's default has.
  writeFile(account.home(".fluxbox/overlay"), "! my overlay\n! background: none\n");
  makeExecutable(account.home(".fluxbox/startup"),
                 "#!/bin/sh\n" + kProgram + " fluxbox\ntouch " + marker + "\nexec fluxbox\n");
}

void icewm(const LoginAccount& account, const std::string& marker) {
  mkdir(account.home(".icewm").c_str(), 0755);
  makeExecutable(account.home(".icewm/startup"),
                 "#!/bin/sh\n" + kProgram + " icewm\ntouch " + marker + "\n");
}

void jwm(const LoginAccount& account, const std::string& marker) {
  // Debian's configuration, which sets a background of its own, with the service
  // as the desktops' background after it.
  writeFile(account.home(".jwmrc"),
            "<?xml version=\"1.0\"?>\n<JWM>\n"
            "  <Include>/etc/jwm/system.jwmrc</Include>\n"
            "  <Desktops><Background type=\"command\">" +
                kProgram +
                "</Background></Desktops>\n"
                "  <StartupCommand>touch " +
                marker + "</StartupCommand>\n</JWM>\n");
}

// The program run from a line of its own: the file may end without a newline.
std::string lineAtEnd(const std::string& text, const std::string& line) {
  return text + (text.empty() || text.back() == '\n' ? "" : "\n") + line + "\n";
}

// Debian's file with every line that begins with one of drop commented out.
std::string withoutLines(const std::string& text, const std::vector<std::string>& drop,
                         const std::string& comment) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const bool dropped = std::any_of(drop.begin(), drop.end(), [&](const std::string& begin) {
      return line.compare(0, begin.size(), begin) == 0;
    });
    kept += (dropped ? comment : "") + line + (end < text.size() ? "\n" : "");
    start = end + 1;
  }
  return kept;
}

void awesome(const LoginAccount& account, const std::string& marker) {
  mkdir(account.home(".config").c_str(), 0755);
  mkdir(account.home(".config/awesome").c_str(), 0755);
  const std::string rc = withoutLines(
      readFile("/etc/xdg/awesome/rc.lua"),
      {"screen.connect_signal(\"property::geometry\", set_wallpaper)", "    set_wallpaper(s)"},
      "-- ");
  writeFile(account.home(".config/awesome/rc.lua"),
            lineAtEnd(lineAtEnd(rc, "awful.spawn(\"" + kProgram + "\")"),
                      "awful.spawn({\"touch\", \"" + marker + "\"})"));
}

void herbstluftwm(const LoginAccount& account, const std::string& marker) {
  mkdir(account.home(".config").c_str(), 0755);
  mkdir(account.home(".config/herbstluftwm").c_str(), 0755);
  const std::string autostart =
      withoutLines(readFile("/etc/xdg/herbstluftwm/autostart"), {"xsetroot "}, "# ");
  makeExecutable(account.home(".config/herbstluftwm/autostart"),
                 lineAtEnd(lineAtEnd(autostart, kProgram), "touch " + marker));
}

void fvwm(const LoginAccount& account, const std::string& marker) {
  mkdir(account.home(".fvwm").c_str(), 0755);
  writeFile(account.home(".fvwm/local.config"),
            "DestroyFunc InitBackground\nAddToFunc StartFunction\n+ I Test (Init) Exec exec " +
                kProgram + "\n+ I Test (Init) Exec exec touch " + marker + "\n");
}

class WindowManagerLogin : public ::testing::TestWithParam<Session> {};

TEST_P(WindowManagerLogin, ShowsEachDesktopsEntryWhileTickedAndNothingOnceUnticked) {
  const Session& session = GetParam();
  LoginAccount account;
  const std::string marker = account.home("session-started");
  session.setUp(account, marker);
  std::vector<std::string> before;
  for (const std::string& file : session.userFiles) before.push_back(readFile(account.home(file)));

  account.tickRunAtBoot();
  int shownMs = 0;
  {
    testsupport::VirtualDisplay display(1024, 768);
    auto running = account.startSession(session.command, session.configDirs);
    shownMs = systemtest::expectEntriesAtLoginAndAfterSwitches(account);
  }
  // Without a first show there is no time to wait for below.
  if (HasFailure()) return;

  account.untickRunAtBoot();
  unlink(marker.c_str());
  {
    testsupport::VirtualDisplay display(1024, 768);
    auto running = account.startSession(session.command, session.configDirs);
    // Twice what the service took to show above: it must not show up.
    systemtest::expectNothingStarted(account, marker, std::max(2000, 2 * shownMs));
  }
  for (size_t i = 0; i < session.userFiles.size(); ++i)
    EXPECT_EQ(readFile(account.home(session.userFiles[i])), before[i]) << session.userFiles[i];
}

// On a slow machine icewm-session's icewmbg paints the theme's picture after the service
// has shown the wallpaper, and after the start-up file's icewmbg --quit, which then found
// none to end. Made so here by starting IceWM's icewmbg again moments after the login
// showed the wallpaper: the wallpaper must come back at once and stay.
TEST(IceWmLogin, TheWallpaperWinsOverAThemePicturePaintedLate) {
  LoginAccount account;
  icewm(account, account.home("session-started"));
  account.tickRunAtBoot();
  testsupport::VirtualDisplay display(1024, 768);
  auto running = account.startSession("/usr/bin/icewm-session");
  const std::string first = systemtest::entryColour(0);
  ASSERT_TRUE(
      testsupport::waitUntilByClock(15000, [&] { return systemtest::screenColour() == first; }))
      << "the screen shows " << systemtest::screenColour() << "\n"
      << account.sessionLog();
  testsupport::Child icewmbg(account.installed({"icewmbg"}));
  // Time for icewmbg to have painted, well inside the first seconds of the watcher.
  usleep(2000 * 1000);
  EXPECT_TRUE(
      testsupport::waitUntilByClock(3000, [&] { return systemtest::screenColour() == first; }))
      << "the theme's picture stayed: the screen shows " << systemtest::screenColour();
  EXPECT_FALSE(
      testsupport::waitUntilByClock(4000, [&] { return systemtest::screenColour() != first; }))
      << "the wallpaper was covered by " << systemtest::screenColour();
  ASSERT_EQ(common::captureProgram({"wmctrl", "-s", "1"}).status, 0);
  EXPECT_TRUE(testsupport::waitUntilByClock(
      5000, [&] { return systemtest::screenColour() == systemtest::entryColour(1); }))
      << "the screen shows " << systemtest::screenColour();
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, WindowManagerLogin,
    ::testing::Values(
        Session{"OpenboxSession", "/usr/bin/openbox-session", openboxSession, {}},
        Session{
            "Fluxbox", "/usr/bin/startfluxbox", fluxbox, {".fluxbox/overlay", ".fluxbox/startup"}},
        Session{"IceWM", "/usr/bin/icewm-session", icewm, {".icewm/startup"}},
        Session{"JWM", "/usr/bin/jwm", jwm, {".jwmrc"}},
        Session{"Awesome", "awesome", awesome, {".config/awesome/rc.lua"}, "/etc/xdg"},
        Session{"Herbstluftwm",
                "herbstluftwm --locked",
                herbstluftwm,
                {".config/herbstluftwm/autostart"},
                "/etc/xdg"},
        Session{"Fvwm", "fvwm2", fvwm, {".fvwm/local.config"}}),
    [](const ::testing::TestParamInfo<Session>& test) { return std::string(test.param.name); });

}  // namespace
