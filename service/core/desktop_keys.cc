#include "service/core/desktop_keys.h"

#include <algorithm>
#include <cstdlib>

namespace marvot {
namespace {

bool startsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One folder name: not empty, no "/", not "." or "..".
bool oneName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string configHome() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  return configHome && *configHome ? configHome : std::string(home ? home : "") + "/.config";
}

// The desktop settings file of one of pcmanfm's profiles, and nothing else: its giving
// back rewrites or deletes the file the key names.
bool pcmanfmKey(const std::string& key) {
  const std::string head = configHome() + "/pcmanfm/";
  const std::string tail = "/desktop-items-0.conf";
  if (!startsWith(key, head) || !endsWith(key, tail) || key.size() < head.size() + tail.size())
    return false;
  return oneName(key.substr(head.size(), key.size() - head.size() - tail.size()));
}

// /backdrop/single-workspace-mode, or a workspace's image-style or last-image on a monitor.
bool xfdesktopKey(const std::string& key) {
  if (key == "/backdrop/single-workspace-mode") return true;
  const std::string head = "/backdrop/screen0/monitor";
  if (!startsWith(key, head)) return false;
  const size_t workspace = key.find("/workspace", head.size());
  if (workspace == std::string::npos || !oneName(key.substr(head.size(), workspace - head.size())))
    return false;
  const size_t number = workspace + 10;
  const size_t slash = key.find('/', number);
  if (slash == number || slash == std::string::npos ||
      key.find_first_not_of("0123456789", number) != slash)
    return false;
  const std::string name = key.substr(slash + 1);
  return name == "image-style" || name == "last-image";
}

bool cajaKey(const std::string& key) {
  return std::find(cajaKeys().begin(), cajaKeys().end(), key) != cajaKeys().end();
}

// The shells' GSettings keys, "schema key" as service/shells/ names them: each driver's
// keys() lists the same.
bool listedKey(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> backgroundKeys(const std::string& schema) {
  std::vector<std::string> keys;
  for (const char* key : {"picture-uri", "picture-uri-dark", "picture-options", "primary-color",
                          "color-shading-type"})
    keys.push_back(schema + " " + key);
  return keys;
}

bool gnomeKey(const std::string& key) {
  static const std::vector<std::string> keys = backgroundKeys("org.gnome.desktop.background");
  // Where the service turns on its own extension (GNOME Shell on Wayland).
  return listedKey(keys, key) || key == "org.gnome.shell enabled-extensions";
}

bool flashbackKey(const std::string& key) {
  return gnomeKey(key) || key == "org.gnome.gnome-flashback.desktop.background fade";
}

bool cinnamonKey(const std::string& key) {
  static const std::vector<std::string> keys = backgroundKeys("org.cinnamon.desktop.background");
  return listedKey(keys, key) || key == "org.cinnamon.muffin background-transition";
}

// A key "<prefix>/<name>" whose prefix passes prefixOk and whose name is one of names.
bool prefixedKey(const std::string& key, bool (*prefixOk)(const std::string&),
                 const std::vector<std::string>& names) {
  const size_t slash = key.find('/');
  return slash != std::string::npos && prefixOk(key.substr(0, slash)) &&
         listedKey(names, key.substr(slash + 1));
}

// Plasma's: a desktop containment's number, then its wallpaper plugin or a setting of the
// image plugin.
bool containmentNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

bool plasmaKey(const std::string& key) {
  static const std::vector<std::string> names = {"wallpaperplugin", "Image", "FillMode", "Color",
                                                 "Blur"};
  return prefixedKey(key, containmentNumber, names);
}

// LXQt's: pcmanfm-qt's profile, a plain folder name, then a setting of its [Desktop] group.
bool plainFolderName(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
}

bool lxqtKey(const std::string& key) {
  static const std::vector<std::string> names = {"Wallpaper", "WallpaperMode"};
  return prefixedKey(key, plainFolderName, names);
}

struct ProgramKeys {
  const char* program;
  bool (*changed)(const std::string& key);
};

// One entry per desktop program the service drives.
constexpr ProgramKeys kProgramKeys[] = {
    {"pcmanfm", pcmanfmKey}, {"xfdesktop", xfdesktopKey}, {"caja", cajaKey},
    {"gnome", gnomeKey},     {"flashback", flashbackKey}, {"cinnamon", cinnamonKey},
    {"plasma", plasmaKey},   {"lxqt", lxqtKey},
};

}  // namespace

std::string pcmanfmItemsPath(const std::string& profile) {
  return configHome() + "/pcmanfm/" + profile + "/desktop-items-0.conf";
}

const std::vector<std::string>& cajaKeys() {
  static const std::vector<std::string> keys = {"background-fade", "color-shading-type",
                                                "primary-color", "picture-options",
                                                "picture-filename"};
  return keys;
}

bool changedByService(const std::string& program, const std::string& key) {
  for (const ProgramKeys& entry : kProgramKeys)
    if (program == entry.program) return entry.changed(key);
  return false;
}

}  // namespace marvot
