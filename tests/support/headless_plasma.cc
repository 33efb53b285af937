/*
 * Runs a KDE Plasma session for a test, on X11 or as a nested Wayland compositor, and lets the
 * test switch desktops and read the screen. The constructors go through the same stages: settings
 * files, buses, KWin, then the shell, each stage waited for before the next, except that a whole
 * login leaves the starting of KWin and the shell to startplasma. Control goes through gdbus calls
 * whose printed text is parsed here, and pictures come from the outer X display in both kinds of
 * session. Commands take their variables from environment(), whose words grow as the bus addresses
 * and the Wayland socket become known, so the order of the stages matters.
 */
#include "tests/support/headless_plasma.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr int kStartMs = 30000;
constexpr char kDeadline[] = "timeout";

// Whole seconds, rounded up: 2500 ms gives 3499 / 1000 = 3. Rounding down would turn anything
// under a second into 0, which timeout takes as no limit.
std::vector<std::string> withDeadline(int timeoutMs, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {kDeadline, "-k", "2", std::to_string((timeoutMs + 999) / 1000)};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

bool isUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The dashes of the 8-4-4-4-12 form: eight digits fill 0 to 7, so the first dash is at 8, and
    // the next ones follow after four digits each. Capital hex digits are refused.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The desktop ids in gdbus's text of a reply: every quoted UUID, in order.
std::vector<std::string> quotedIds(const std::string& text) {
  std::vector<std::string> ids;
  for (size_t open = text.find('\''); open != std::string::npos;) {
    const size_t close = text.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string quoted = text.substr(open + 1, close - open - 1);
    if (isUuid(quoted)) ids.push_back(quoted);
    // Goes on behind the closing quote, so that the text between two quoted words is never taken
    // for a word. Quoted words that are not UUIDs, such as desktop names, are dropped by the check
    // above.
    open = text.find('\'', close + 1);
  }
  return ids;
}

std::vector<std::string> kwinCall(const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gdbus",
                                   "call",
                                   "--session",
                                   "--dest",
                                   "org.kde.KWin",
                                   "--object-path",
                                   "/VirtualDesktopManager",
                                   "--method",
                                   method};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const char kDesktopsInterface[] = "org.kde.KWin.VirtualDesktopManager";

}  // namespace

HeadlessPlasma::HeadlessPlasma(Session session, int desktops, int width, int height)
    : session_(session),
      width_(width),
      height_(height),
      virtualDisplay_(std::make_unique<VirtualDisplay>(width, height, 24)),
      display_(virtualDisplay_->name()),
      user_(std::make_unique<SessionUser>("plasma-test")) {
  // The files must be there before KWin and the shell start, and the buses before either of them,
  // because environment() hands their addresses to each child.
  writeStartSettings(desktops);
  startBuses();
  startKwin();
  startShell();
}

HeadlessPlasma::HeadlessPlasma(int desktops, int screens)
    : session_(Session::kX11),
      width_(kOutputWidth * screens),
      height_(kOutputHeight),
      realDisplay_(std::make_unique<RealDisplay>(kOutputWidth, kOutputHeight)),
      display_(realDisplay_->name()),
      user_(std::make_unique<SessionUser>("plasma-test")) {
  // Added before KWin and the shell start, so that they find all outputs at once. Width counts
  // them together: two screens make 1280 × 400, and the middle that waitForShell looks at, (640,
  // 200), is on the second one.
  realDisplay_->addOutputs(screens, kOutputWidth, kOutputHeight);
  writeStartSettings(desktops);
  startBuses();
  startKwin();
  startShell();
}

HeadlessPlasma::HeadlessPlasma(const std::function<void(HeadlessPlasma&)>& beforeLogin,
                               int desktops, Session session)
    : session_(session),
      // KWin's window on the virtual display has its own default size.
      width_(session == Session::kX11 ? 640 : 1024),
      height_(session == Session::kX11 ? 480 : 768),
      virtualDisplay_(std::make_unique<VirtualDisplay>(width_, height_, 24)),
      display_(virtualDisplay_->name()),
      user_(std::make_unique<SessionUser>("plasma-test")) {
  writeStartSettings(desktops);
  buses_ = startSessionBuses(*user_);
  busAddress_ = buses_.session;
  systemBusAddress_ = buses_.system;
  // User, display and buses are ready but no KWin runs yet, so beforeLogin may write files and add
  // environment words, but calls that ask KWin or the shell would get no answer. It can also
  // overwrite the settings written above.
  beforeLogin(*this);
  // startplasma-x11 sets the session's variables itself and starts KWin, the shell and the
  // autostart entries through plasma_session.
  if (session_ == Session::kX11) {
    startChild({"startplasma-x11"}, "session.log");
  } else {
    // Its KWin wrapper finds kwin_wayland by PATH: a plain copy there, as startKwin runs.
    programs_ = *user_ / "programs";
    mkdir(programs_.c_str(), 0755);
    const std::string copy = programs_ + "/kwin_wayland";
    // Copies only the bytes, so the installed file's capability, an extended attribute, stays
    // behind. programs_ is already set, and so the child's PATH begins with this folder.
    writeFile(copy, readFile("/usr/bin/kwin_wayland"));
    chmod(copy.c_str(), 0755);
    startChild({"startplasma-wayland"}, "session.log");
    // Named only after the launch: while it is empty, environment() leaves WAYLAND_DISPLAY out,
    // and the login is not pointed at a socket that does not exist yet. waitForKwin then looks for
    // this name in the runtime folder.
    waylandSocket_ = "wayland-0";
  }
  waitForKwin();
  waitForShell();
}

HeadlessPlasma::~HeadlessPlasma() {
  // The children are the user's; ending the user's processes ends them all at once.
  user_->killAll();
  // These ran as the user, so user_ is let go last; the display is a member and goes only after
  // this body.
  children_.clear();
  buses_.daemons.clear();
  user_.reset();
}

std::vector<std::string> HeadlessPlasma::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> words = {
      "HOME=" + user_->home(),
      "XDG_RUNTIME_DIR=" + user_->runtime(),
      "PATH=" + (programs_.empty() ? "" : programs_ + ":") + "/usr/local/bin:/usr/bin:/bin",
      "LANG=C.UTF-8",
      "DISPLAY=" + display_,
      "XDG_MENU_PREFIX=plasma-",
      "XDG_CURRENT_DESKTOP=KDE",
      "KDE_FULL_SESSION=true",
      "KDE_SESSION_VERSION=5",
      "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
      "DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_};
  if (session_ == Session::kWayland) {
    words.push_back("XDG_SESSION_TYPE=wayland");
    if (!waylandSocket_.empty()) words.push_back("WAYLAND_DISPLAY=" + waylandSocket_);
  } else {
    words.push_back("XDG_SESSION_TYPE=x11");
  }
  words.insert(words.end(), added_.begin(), added_.end());
  // The caller's words come behind the session's own; startKwin passes an empty WAYLAND_DISPLAY
  // this way, after the one set above.
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> HeadlessPlasma::asUser(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& extra) const {
  return user_->inSession(argv, environment(extra));
}

common::Captured HeadlessPlasma::run(const std::vector<std::string>& argv, int timeoutMs,
                                     const std::vector<std::string>& extra) const {
  return common::captureProgram(withDeadline(timeoutMs, asUser(argv, extra)));
}

// KWin starts its Xwayland as the session's user: the one X socket that user owns.
std::string HeadlessPlasma::clientDisplay() const {
  if (session_ == Session::kX11) return display_;
  for (const std::string& name : folderEntries("/tmp/.X11-unix")) {
    struct stat info;
    // An entry "X7" owned by the session's user gives ":7". Sockets of other users' X servers are
    // passed over, and lstat judges the entry itself, not what a link points to.
    if (name.size() > 1 && name[0] == 'X' &&
        lstat(("/tmp/.X11-unix/" + name).c_str(), &info) == 0 && info.st_uid == user_->uid())
      return ":" + name.substr(1);
  }
  return "";
}

std::string HeadlessPlasma::userCopy(const std::string& program) const {
  return user_->userCopy(program);
}

void HeadlessPlasma::writeHomeFile(const std::string& name, const std::string& content) const {
  user_->writeHomeFile(name, content);
}

// The environment is taken at this call, so bus addresses, programs_ and waylandSocket_ must be
// set beforehand if the child is to see them. Both output streams go to one log in the user's
// folder, which the wait functions quote when a start fails.
void HeadlessPlasma::startChild(const std::vector<std::string>& argv, const std::string& log,
                                const std::vector<std::string>& extra) {
  Launch launch;
  launch.argv = asUser(argv, extra);
  launch.errPath = *user_ / log;
  launch.outPath = *user_ / log;
  children_.push_back(std::make_unique<Child>(launch));
}

// KWin reads its desktops and Plasma its animation speed at start.
void HeadlessPlasma::writeStartSettings(int desktops) const {
  writeHomeFile(".config/kwinrc", "[Desktops]\nNumber=" + std::to_string(desktops) +
                                      "\nRows=1\n"
                                      "[Compositing]\nAnimationSpeed=0\n");
  writeHomeFile(".config/kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
}

// Names given without a value are copied from the environment of the run below, so both addresses
// must be stored first. In a Wayland session WAYLAND_DISPLAY has no value yet; startKwin sends it
// later.
void HeadlessPlasma::startBuses() {
  buses_ = startSessionBuses(*user_);
  busAddress_ = buses_.session;
  systemBusAddress_ = buses_.system;
  // Services the bus starts (the activity manager among them) need the session's display.
  run({"dbus-update-activation-environment", "HOME", "XDG_RUNTIME_DIR", "DISPLAY",
       "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_MENU_PREFIX", "XDG_CURRENT_DESKTOP",
       "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "XDG_SESSION_TYPE", "DBUS_SYSTEM_BUS_ADDRESS"});
}

void HeadlessPlasma::startKwin() {
  if (session_ == Session::kX11) {
    startChild({"kwin_x11", "--replace"}, "kwin.log");
  } else {
    // The installed binary carries a file capability, which a process of another uid than
    // its starter's may not take up; a plain copy runs as any user.
    waylandSocket_ = "wayland-plasma-test";
    // WAYLAND_DISPLAY is blanked because environment() already names the socket that this KWin has
    // yet to create.
    startChild({userCopy("/usr/bin/kwin_wayland"), "--x11-display", display_, "--width",
                std::to_string(width_), "--height", std::to_string(height_), "--no-lockscreen",
                "--socket", waylandSocket_, "--xwayland"},
               "kwin.log", {"WAYLAND_DISPLAY="});
  }
  waitForKwin();
  // Sent only after the wait, when the socket exists, so that a service started by the bus can
  // connect to it.
  if (session_ == Session::kWayland)
    run({"dbus-update-activation-environment", "WAYLAND_DISPLAY=" + waylandSocket_,
         "QT_QPA_PLATFORM=wayland"});
}

void HeadlessPlasma::waitForKwin() const {
  // Asked for its owner first, so that the wait does not fill the log with refusals.
  const bool up = waitUntilByClock(kStartMs, [&] {
    // Owning the name is not enough: the count must be readable as well, which shows that the
    // interface behind desktopIds, currentDesktop and the Wayland switch answers.
    return run(ownerQuery("org.kde.KWin")).output.find("true") != std::string::npos &&
           run(kwinCall("org.freedesktop.DBus.Properties.Get", {kDesktopsInterface, "count"}))
                   .status == 0 &&
           (session_ == Session::kX11 || exists(user_->runtime() + "/" + waylandSocket_));
  });
  if (!up)
    throw std::runtime_error("KWin did not start: " + readFile(*user_ / "kwin.log") +
                             readFile(*user_ / "session.log"));
}

void HeadlessPlasma::startShell() {
  std::vector<std::string> extra;
  // DISPLAY still names the outer X display in a Wayland session, so the platform is given
  // outright to make the shell a client of KWin.
  if (session_ == Session::kWayland) extra.push_back("QT_QPA_PLATFORM=wayland");
  startChild({"plasmashell", "--no-respawn"}, "plasmashell.log", extra);
  waitForShell();
}

void HeadlessPlasma::waitForShell() const {
  const bool up = waitUntilByClock(kStartMs, [&] {
    if (run(ownerQuery("org.kde.plasmashell")).output.find("true") == std::string::npos)
      return false;
    // Empty when the shell could not run the script and "0" while it has no desktops; both mean to
    // go on waiting.
    const std::string printed = evaluate("print(desktops().length)");
    return !printed.empty() && printed != "0";
  });
  // Its desktop is painted once the screen's middle is no longer the bare black root.
  const bool painted = up && waitUntilByClock(kStartMs, [&] {
                         // A failed read gives 0x1000000, which the upper bound keeps from
                         // counting as painted. A wallpaper that is pure black in the middle never
                         // counts either, and the wait then ends in the exception below.
                         const std::uint32_t middle = pixel(width_ / 2, height_ / 2);
                         return middle != 0 && middle <= 0xffffff;
                       });
  if (!painted)
    throw std::runtime_error("plasmashell did not start: " + readFile(*user_ / "plasmashell.log"));
}

std::string HeadlessPlasma::evaluate(const std::string& script) const {
  const common::Captured result =
      run({"gdbus", "call", "--session", "--dest", "org.kde.plasmashell", "--object-path",
           "/PlasmaShell", "--method", "org.kde.PlasmaShell.evaluateScript", script});
  if (result.status != 0) return "";
  // gdbus prints ('text',)
  const size_t open = result.output.find('\''), close = result.output.rfind('\'');
  // From the first quote to the last, so quotes inside the text are kept. In ('2',) they stand at
  // 1 and 3, which leaves one character, "2". A failed call and an empty print both give "".
  return open == std::string::npos || close <= open
             ? ""
             : result.output.substr(open + 1, close - open - 1);
}

std::vector<std::string> HeadlessPlasma::desktopIds() const {
  return quotedIds(
      run(kwinCall("org.freedesktop.DBus.Properties.Get", {kDesktopsInterface, "desktops"}))
          .output);
}

// Counts from 0 in KWin's order: with ids a, b, c and c current it gives 2. It gives -1 when
// either call failed, or when the current desktop was removed between the two calls.
long HeadlessPlasma::currentDesktop() const {
  const std::vector<std::string> current = quotedIds(
      run(kwinCall("org.freedesktop.DBus.Properties.Get", {kDesktopsInterface, "current"})).output);
  const std::vector<std::string> ids = desktopIds();
  if (current.size() != 1) return -1;
  const auto found = std::find(ids.begin(), ids.end(), current[0]);
  return found == ids.end() ? -1 : found - ids.begin();
}

void HeadlessPlasma::switchTo(long desktop) const {
  common::Captured result;
  if (session_ == Session::kX11) {
    // wmctrl counts desktops from 0 too, so the same number works on both branches. It runs
    // outside the session and needs only the display's name.
    result = common::captureProgram(
        withDeadline(10000, {"wmctrl", "-display", display_, "-s", std::to_string(desktop)}));
  } else {
    const std::vector<std::string> ids = desktopIds();
    // Also stops here when the ids could not be read, since the list is then empty; ids[desktop]
    // below relies on this check.
    if (desktop < 0 || desktop >= static_cast<long>(ids.size()))
      throw std::runtime_error("KWin has no desktop " + std::to_string(desktop));
    // The angle brackets make the quoted id a variant in gdbus's notation, the type that
    // Properties.Set takes.
    result = run(kwinCall("org.freedesktop.DBus.Properties.Set",
                          {kDesktopsInterface, "current", "<'" + ids[desktop] + "'>"}));
  }
  // Success means that the request was accepted; currentDesktop tells whether the switch has
  // happened.
  if (result.status != 0) throw std::runtime_error("the switch was refused");
}

Screenshot HeadlessPlasma::capture() const {
  const common::Captured result = common::captureProgram(withDeadline(
      10000, {"import", "-display", display_, "-window", "root", "-depth", "8", "ppm:-"}));
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

std::uint32_t HeadlessPlasma::pixel(int x, int y) const {
  const common::Captured result = common::captureProgram(withDeadline(
      10000, {"import", "-display", display_, "-window", "root", "-crop",
              "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "ppm:-"}));
  const Screenshot shot = result.status == 0 ? parsePpm(result.output) : Screenshot();
  // One more than the largest 24-bit colour, so a failed read cannot be mistaken for any real
  // pixel, black included.
  return shot.pixels.empty() ? 0x1000000 : shot.pixels[0];
}

// The same form that parsePpm reads: a header, then three bytes a pixel, so 2 × 1 pixels add 6
// bytes. A width or height of 0 leaves the header alone, which parsePpm turns into an empty
// picture.
std::string solidPpm(int width, int height, std::uint32_t colour) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height; ++i) {
    // Red, green, blue from the top down: 0x3366cc becomes 0x33, 0x66, 0xcc. The cast keeps the
    // low byte, so bits above the 24 are lost.
    data += static_cast<char>(colour >> 16);
    data += static_cast<char>(colour >> 8 & 0xff);
    data += static_cast<char>(colour & 0xff);
  }
  return data;
}

}  // namespace testsupport
