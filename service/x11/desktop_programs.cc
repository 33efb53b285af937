#include "service/x11/desktop_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "common/command.h"
#include "common/file_read.h"
#include "common/file_replace.h"
#include "common/trim.h"
#include "service/core/desktop_keys.h"
#include "service/core/mode_words.h"
#include "service/shells/settings_keys.h"
#include "service/x11/xfconf.h"

namespace marvot {
namespace {

constexpr char kXfconfChannel[] = "xfce4-desktop";
constexpr char kXfdesktopSingle[] = "/backdrop/single-workspace-mode";
constexpr char kCajaSchema[] = "org.mate.background";
// What caja shows beside a picture that does not fill the screen: black, as ours.
constexpr char kCajaColor[] = "'#000000'";
// This and kCajaColor carry their single quotes already, since applyCaja passes them to gsettings
// without variantString.
constexpr char kCajaShading[] = "'solid'";
// The longest pcmanfm takes to save its settings after a change, as seen on a loaded machine.
constexpr int kPcmanfmSaveMs = 1000;

// Runs argv; false with its words when it fails.
bool run(const std::vector<std::string>& argv, std::string& error) {
  const common::Captured result = common::captureProgram(argv);
  if (result.status == 0) return true;
  error = argv[0] + " exited with status " + std::to_string(result.status);
  return false;
}

// pcmanfm's profile from its command line (--profile NAME, --profile=NAME or -p NAME).
std::string pcmanfmProfile(long pid) {
  std::string text;
  if (pid <= 0 || !common::readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", text))
    return "default";
  std::vector<std::string> args;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // The first match wins. A --profile or -p that is the last argument has no name after it, so
    // the result is then "default".
    if ((args[i] == "--profile" || args[i] == "-p") && i + 1 < args.size()) return args[i + 1];
    if (args[i].rfind("--profile=", 0) == 0) return args[i].substr(10);
  }
  return "default";
}

// The first monitor's desktop settings file of pcmanfm's profile.
std::string pcmanfmConfig(long pid) { return pcmanfmItemsPath(pcmanfmProfile(pid)); }

// The value of key in a group ("[*]" of a desktop settings file, "[desktop]" of pcmanfm.conf).
std::string pcmanfmValue(const std::string& text, const std::string& key,
                         const std::string& group = "[*]") {
  bool inGroup = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = common::trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line[0] == '[') inGroup = line == group;
    // Comparing with the "=" included keeps "wallpaper" from matching the line wallpaper_mode=fit.
    if (inGroup && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// What pcmanfm shows where a profile has no desktop settings file yet: the wallpaper of
// its pcmanfm.conf, the user's first, then the system's, as a desktop settings text.
std::string pcmanfmDefaults(const std::string& itemsPath) {
  const std::string folder = common::folderOf(itemsPath);
  const std::string profile = folder.substr(folder.rfind('/') + 1);
  std::vector<std::string> candidates = {folder + "/pcmanfm.conf"};
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string search = dirs && *dirs ? dirs : "/etc/xdg";
  for (size_t start = 0; start < search.size();) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    if (end > start)
      candidates.push_back(search.substr(start, end - start) + "/pcmanfm/" + profile +
                           "/pcmanfm.conf");
    start = end + 1;
  }
  for (const std::string& path : candidates) {
    std::string text;
    if (!common::readWholeFile(path, text)) continue;
    // The "[*]" group and the key names are those restorePcmanfm looks up, so it can treat this
    // text like a saved settings file.
    return "[*]\nwallpaper_mode=" + pcmanfmValue(text, "wallpaper_mode", "[desktop]") +
           "\nwallpaper=" + pcmanfmValue(text, "wallpaper", "[desktop]") + "\n";
  }
  return "";
}

// xfdesktop's monitor folders: those it made already, and one for each output.
std::vector<std::string> xfdesktopMonitors(const ProgramContext& context) {
  std::set<std::string> monitors;
  const std::string screen = "/backdrop/screen0/monitor";
  for (const std::string& property : xfconf::properties(kXfconfChannel)) {
    if (property.rfind(screen, 0) != 0) continue;
    const size_t slash = property.find('/', screen.size());
    if (slash != std::string::npos) monitors.insert(property.substr(0, slash));
  }
  for (const std::string& output : context.outputs) monitors.insert(screen + output);
  return std::vector<std::string>(monitors.begin(), monitors.end());
}

std::string xfdesktopType(const std::string& key) {
  if (key == kXfdesktopSingle) return "bool";
  // 12 is the length of "/image-style". The size test comes first because size() - 12 would wrap
  // around for a shorter key and compare would throw.
  return key.size() > 12 && key.compare(key.size() - 12, 12, "/image-style") == 0 ? "int"
                                                                                  : "string";
}

bool setXfconf(const std::string& key, const std::string& value, std::string& error) {
  return xfconf::write(kXfconfChannel, key, xfdesktopType(key), value, error);
}

bool applyXfdesktop(const ProgramContext& context, long desktop, const Choice& choice,
                    std::string& error) {
  // In single workspace mode xfdesktop shows one workspace's picture on all of them, so that mode
  // goes off before any picture is set.
  if (!setXfconf(kXfdesktopSingle, "false", error)) return false;
  const std::string workspace = "/workspace" + std::to_string(desktop);
  // Desktop 2 on output HDMI-1 writes under /backdrop/screen0/monitorHDMI-1/workspace2.
  // settingKeys builds the same paths, and a property added here has to be added there too, or its
  // old value is never saved. The first failure ends the loop and leaves earlier properties
  // changed.
  for (const std::string& monitor : xfdesktopMonitors(context))
    if (!setXfconf(monitor + workspace + "/image-style", xfdesktopStyle(choice.mode), error) ||
        !setXfconf(monitor + workspace + "/last-image", choice.image, error))
      return false;
  return true;
}

bool applyPcmanfm(const Choice& choice, std::string& error) {
  // The path is joined to its option with "=", so a name that begins with a dash is not taken for
  // an option.
  return run({"pcmanfm", "--set-wallpaper=" + choice.image,
              "--wallpaper-mode=" + pcmanfmMode(choice.mode)},
             error);
}

// caja's key with value (GVariant text) in the shells' vocabulary of keys.
shells::KeyValue cajaValue(const std::string& key, const std::string& value) {
  return {kCajaSchema, key, value};
}

// Through GSettings, all keys at once, so caja redraws once and a failure to store them
// (no dconf here) is reported instead of lost.
bool applyCaja(const Choice& choice, std::string& error) {
  // Without its fade caja follows a switch at once rather than over most of a second.
  return shells::writeValues(
      {cajaValue("background-fade", "false"), cajaValue("color-shading-type", kCajaShading),
       cajaValue("primary-color", kCajaColor),
       cajaValue("picture-options", shells::quotedText(pictureOption(choice.mode))),
       cajaValue("picture-filename", shells::quotedText(choice.image))},
      error);
}

// caja's setting as the user has it: present only when the user (or a program of theirs)
// set it, so that one never set is reset on giving back rather than written with the
// default it shows, and the user's settings end exactly as they were. The backup names
// caja's keys without their schema.
SavedSetting readCaja(SavedSetting setting) {
  const std::vector<SavedSetting> values =
      shells::userValues(setting.program, {cajaValue(setting.key, "")});
  setting.present = values.front().present;
  setting.value = values.front().value;
  return setting;
}

void restoreCaja(SavedSetting setting) {
  setting.key = shells::keyName(kCajaSchema, setting.key);
  shells::giveBackValues(setting.program, {setting});
}

// The file's modification time in nanoseconds, 0 when it is not there.
long long modifiedNs(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// pcmanfm saves its settings file itself once it has taken a change in; the saved text
// goes back only after that, so that it is what stays.
void waitForPcmanfmSave(const std::string& path, long long before) {
  // Looks again every 20 ms, at most 50 times. A file that appears counts as changed, since its
  // time was 0 before. Running out of time is not reported, and the caller goes on either way.
  for (int waited = 0; waited < kPcmanfmSaveMs && modifiedNs(path) == before; waited += 20)
    usleep(20 * 1000);
}

// The wallpaper comes back through pcmanfm, then its settings file as it was (or none).
void restorePcmanfm(const SavedSetting& setting) {
  const std::string wallpaper = pcmanfmValue(setting.value, "wallpaper");
  const std::string mode = pcmanfmValue(setting.value, "wallpaper_mode");
  // pcmanfm refuses a picture it cannot read, and shows its colour in its place.
  const bool readable = !wallpaper.empty() && access(wallpaper.c_str(), R_OK) == 0;
  std::vector<std::string> argv = {"pcmanfm"};
  if (readable) argv.push_back("--set-wallpaper=" + wallpaper);
  argv.push_back("--wallpaper-mode=" + (readable && !mode.empty() ? mode : "color"));
  // Taken before the command runs: pcmanfm may save while it is still running, and a time read
  // afterwards would hide that save and make the wait run its full length.
  const long long before = modifiedNs(setting.key);
  if (common::captureProgram(argv).status == 0) waitForPcmanfmSave(setting.key, before);
  // There was no file to begin with, so the one pcmanfm may have just saved is removed and its
  // profile's defaults apply again.
  if (!setting.present) {
    unlink(setting.key.c_str());
    return;
  }
  common::ReplaceOptions options;
  options.tempStem = ".desktop-items-";
  common::replaceFileText(setting.key, setting.value, options);
}

void restoreOne(const SavedSetting& setting) {
  if (setting.program == "xfdesktop") {
    if (setting.present)
      xfconf::writeKeepingType(kXfconfChannel, setting.key, setting.value,
                               xfdesktopType(setting.key));
    else
      xfconf::reset(kXfconfChannel, setting.key);
  } else if (setting.program == "caja") {
    restoreCaja(setting);
  } else if (setting.program == "pcmanfm") {
    restorePcmanfm(setting);
  }
}

}  // namespace

// restoreOne compares against these words and saved settings carry them, so a changed word here
// would leave older saved settings unrestored.
std::string programName(DesktopProgram program) {
  switch (program) {
    case DesktopProgram::kPcmanfm:
      return "pcmanfm";
    case DesktopProgram::kXfdesktop:
      return "xfdesktop";
    case DesktopProgram::kCaja:
      return "caja";
    default:
      return "";
  }
}

bool keepsOnePerDesktop(DesktopProgram program) { return program == DesktopProgram::kXfdesktop; }

std::string xfdesktopStyle(Mode mode) {
  switch (mode) {
    case Mode::kStretch:
      return "3";
    case Mode::kCenter:
      return "1";
    case Mode::kTile:
      return "2";
    default:
      return "4";
  }
}

std::vector<std::string> settingKeys(const ProgramContext& context, long desktop) {
  switch (context.window.program) {
    case DesktopProgram::kPcmanfm:
      return {pcmanfmConfig(context.window.pid)};
    case DesktopProgram::kCaja:
      return cajaKeys();
    case DesktopProgram::kXfdesktop: {
      std::vector<std::string> keys = {kXfdesktopSingle};
      const std::string workspace = "/workspace" + std::to_string(desktop);
      for (const std::string& monitor : xfdesktopMonitors(context)) {
        keys.push_back(monitor + workspace + "/image-style");
        keys.push_back(monitor + workspace + "/last-image");
      }
      return keys;
    }
    default:
      return {};
  }
}

SavedSetting readSetting(const ProgramContext& context, const std::string& key) {
  SavedSetting setting;
  setting.program = programName(context.window.program);
  setting.key = key;
  switch (context.window.program) {
    case DesktopProgram::kPcmanfm:
      // Without its file yet, pcmanfm shows its profile's defaults, which come back then.
      setting.present = common::readWholeFile(key, setting.value);
      if (!setting.present) setting.value = pcmanfmDefaults(key);
      return setting;
    case DesktopProgram::kCaja:
      return readCaja(setting);
    case DesktopProgram::kXfdesktop: {
      setting.present = xfconf::read(kXfconfChannel, key, setting.value);
      return setting;
    }
    default:
      return setting;
  }
}

bool applyChoice(const ProgramContext& context, long desktop, const Choice& choice,
                 std::string& error) {
  switch (context.window.program) {
    case DesktopProgram::kPcmanfm:
      return applyPcmanfm(choice, error);
    case DesktopProgram::kCaja:
      return applyCaja(choice, error);
    case DesktopProgram::kXfdesktop:
      return applyXfdesktop(context, desktop, choice, error);
    default:
      error = "no way is known to set its background";
      return false;
  }
}

void restoreSettings(const std::vector<SavedSetting>& settings) {
  for (const SavedSetting& setting : settings) restoreOne(setting);
}

std::string hidingMessage(const DesktopWindow& window, const std::string& why) {
  // An empty why leaves no brackets in the message. The default case does not use it, since
  // applyChoice runs no command for such a program.
  const std::string because = why.empty() ? "" : " (" + why + ")";
  switch (window.program) {
    case DesktopProgram::kPcmanfm:
      return "pcmanfm's desktop window hides the wallpaper and its wallpaper could not be set" +
             because + "; end its desktop with: pcmanfm --desktop-off";
    case DesktopProgram::kXfdesktop:
      return "xfdesktop's desktop window hides the wallpaper and its backdrop could not be set" +
             because + "; end it with: xfdesktop --quit";
    case DesktopProgram::kCaja:
      return "caja's desktop window hides the wallpaper and its background could not be set" +
             because +
             "; switch it off with: gsettings set org.mate.background show-desktop-icons false";
    default:
      return "the desktop window of " + window.name +
             " hides the wallpaper; switch off that program's desktop to see the wallpaper";
  }
}

}  // namespace marvot
