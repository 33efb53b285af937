/*
 * Reads, sets and restores the wallpaper of the pcmanfm-qt desktop, through its D-Bus interface
 * and its per-profile settings file. save() finds the profile from the command line of the process
 * that owns the bus name and records each setting under "profile/name", with the raw text of the
 * file as its value. show() works by the D-Bus call alone, so save() has to run before it for the
 * recorded values to be the user's. giveBack() takes the profiles from the saved keys and, for
 * each one, makes the call where it applies and then rewrites the file. No state is kept here
 * between calls: the saved settings carry everything.
 */
#include "service/shells/lxqt.h"

#include <cstdlib>

#include "common/file_read.h"
#include "common/file_replace.h"
#include "service/core/desktop_keys.h"
#include "service/core/mode_words.h"
#include "service/shells/bus_call.h"
#include "service/shells/lxqt_settings.h"
#include "service/shells/session_bus.h"

namespace marvot::shells::lxqt {
namespace {

constexpr char kName[] = "org.pcmanfm.PCManFM";
constexpr char kPath[] = "/Application";
constexpr char kInterface[] = "org.pcmanfm.Application";
// Marks the settings saved here; find() and profilesOf() skip a setting that carries another
// program's mark.
constexpr char kProgram[] = "lxqt";
constexpr char kGroup[] = "Desktop";
constexpr char kWallpaper[] = "Wallpaper";
constexpr char kMode[] = "WallpaperMode";

// A profile is a folder name of pcmanfm-qt's own.
bool plainProfile(const std::string& profile) {
  // The name becomes a folder in settingsPath() and the part before the "/" in a saved key, so a
  // slash in it would break both. The empty string, which runningProfile() uses for "no profile in
  // this argument", fails too.
  return !profile.empty() && profile != "." && profile != ".." &&
         profile.find('/') == std::string::npos;
}

// Linux keeps the arguments in /proc/PID/cmdline with a NUL between them. The list is empty for a
// pid of 0 or when the file cannot be read.
std::vector<std::string> commandLine(long pid) {
  std::string text;
  std::vector<std::string> args;
  if (pid <= 0 || !common::readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", text))
    return args;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    // Stepping past the NUL ends the loop after a final one, with no empty argument added: "a",
    // NUL, "b", NUL has size 4, and start goes 0, 2, 4.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return args;
}

// The profile of the pcmanfm-qt that owns the bus name, from its command line (--profile
// NAME, --profile=NAME or -p NAME); its own default otherwise.
std::string runningProfile() {
  std::string error;
  const bus::VariantPtr reply =
      bus::call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", g_variant_new("(s)", kName), error);
  // Stays 0 when the call fails; commandLine() then gives no arguments and the result is
  // "default".
  guint32 pid = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &pid);
  const std::vector<std::string> args = commandLine(pid);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string profile;
    if ((args[i] == "--profile" || args[i] == "-p") && i + 1 < args.size()) profile = args[i + 1];
    // 10 is the length of "--profile=", so "--profile=work" gives "work".
    if (args[i].rfind("--profile=", 0) == 0) profile = args[i].substr(10);
    if (plainProfile(profile)) return profile;
  }
  return "default";
}

bool setWallpaper(const std::string& path, const std::string& mode, std::string& error) {
  return bus::call(kName, kPath, kInterface, "setWallpaper",
                   g_variant_new("(ss)", path.c_str(), mode.c_str()), error) != nullptr;
}

// The pointer leads into the caller's vector and holds only while that vector is unchanged; null
// when the key was not saved.
const SavedSetting* find(const std::vector<SavedSetting>& settings, const std::string& key) {
  for (const SavedSetting& setting : settings)
    if (setting.program == kProgram && setting.key == key) return &setting;
  return nullptr;
}

// The profiles the saved settings name, each once, in their order.
std::vector<std::string> profilesOf(const std::vector<SavedSetting>& settings) {
  std::vector<std::string> profiles;
  for (const SavedSetting& setting : settings) {
    if (setting.program != kProgram || !ownsKey(setting.key)) continue;
    // "default/Wallpaper" gives "default"; a profile name holds no slash, so the first one ends
    // it.
    const std::string profile = setting.key.substr(0, setting.key.find('/'));
    bool known = false;
    for (const std::string& seen : profiles) known = known || seen == profile;
    if (!known) profiles.push_back(profile);
  }
  return profiles;
}

// Makes all changes on the text in memory and replaces the file once. A file that cannot be read
// is left alone, so none is created here.
void writeBack(const std::string& profile, const std::vector<SavedSetting>& settings) {
  const std::string path = settingsPath(profile);
  std::string text;
  if (!common::readWholeFile(path, text)) return;
  for (const std::string& name : settingNames()) {
    const SavedSetting* saved = find(settings, profile + "/" + name);
    // Three cases: a setting that was present gets its raw text back, one saved as not present has
    // its line removed, and one missing from the saved list keeps the line it has now.
    if (saved) text = withIniValue(text, kGroup, name, saved->present ? &saved->value : nullptr);
  }
  common::ReplaceOptions options;
  options.tempStem = ".settings.conf.";
  common::replaceFileText(path, text, options);
}

}  // namespace

// save() and writeBack() both walk this list, so a name added here is both saved and restored.
const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {kWallpaper, kMode};
  return names;
}

// Owning the name is not enough: the process must also report that it manages the desktop. A
// failed call or a value of another type counts as not running.
bool running() {
  if (!nameOwned(kName)) return false;
  std::string error;
  const bus::VariantPtr reply =
      bus::call(kName, kPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kInterface, "desktopManagerEnabled"), error);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  // The type is checked first because g_variant_get_boolean() may only be called on a boolean.
  const bool drawn =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  // The "v" format hands over a reference of its own, separate from the reply's.
  g_variant_unref(value);
  return drawn;
}

int screens() { return 1; }

std::vector<SavedSetting> save() {
  const std::string profile = runningProfile();
  std::string text;
  common::readWholeFile(settingsPath(profile), text);
  std::vector<SavedSetting> settings;
  for (const std::string& name : settingNames()) {
    SavedSetting setting{kProgram, profile + "/" + name, false, ""};
    // The value is kept with its quotes and escapes, so writeBack() can put the same text back;
    // present is false when the key is not in the file.
    setting.present = iniValue(text, kGroup, name, setting.value);
    settings.push_back(setting);
  }
  return settings;
}

bool show(int, const Choice& choice, std::string& error) {
  return setWallpaper(choice.image, pcmanfmMode(choice.mode), error);
}

void giveBack(const std::vector<SavedSetting>& settings) {
  // Asked once for all profiles; the running profile is looked up only when there is a desktop to
  // draw on.
  const bool drawing = running();
  const std::string current = drawing ? runningProfile() : "";
  for (const std::string& profile : profilesOf(settings)) {
    const SavedSetting* picture = find(settings, profile + "/" + kWallpaper);
    const SavedSetting* mode = find(settings, profile + "/" + kMode);
    // Their own picture is on the screen again at once, and in pcmanfm-qt's memory, which
    // it saves on quitting (pcmanfm-qt 2 also at each call, the mode included). No call
    // forgets a picture: for a user who never chose one the plain colour comes back as the
    // mode instead, or pcmanfm-qt 2 would save the service's last picture and mode at the
    // logout and show them at the next login.
    if (drawing && profile == current && picture) {
      // The call takes a plain path while the saved value is the file's raw text, so quotes and
      // escapes come off first.
      const std::string path = picture->present ? iniPath(picture->value) : "";
      std::string error;
      setWallpaper(path, picture->present && mode && mode->present ? mode->value : "color", error);
    }
    // Must follow the call, since pcmanfm-qt 2 writes the file during it and would overwrite these
    // values. It also runs for profiles not in use and when pcmanfm-qt is not running.
    writeBack(profile, settings);
  }
}

bool ownsKey(const std::string& key) { return changedByService(kProgram, key); }

// An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u and the profile "default" the result
// is /home/u/.config/pcmanfm-qt/default/settings.conf.
std::string settingsPath(const std::string& profile) {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string base =
      configHome && *configHome ? configHome : std::string(home ? home : "") + "/.config";
  return base + "/pcmanfm-qt/" + profile + "/settings.conf";
}

}  // namespace marvot::shells::lxqt
