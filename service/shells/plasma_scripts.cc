/*
 * Builds the JavaScript that Plasma's shell evaluates and reads what those scripts print; running
 * them is left to the caller. A backup goes from readScript through parseRead, which turns the
 * printed JSON into settings keyed by containment number and name, and returns through
 * giveBackScript, which groups them by containment again. Both directions walk settingNames() and
 * select the same config group, so what is saved and what is written back stay in step. Text from
 * outside enters a script through scriptString.
 */
#include "service/shells/plasma_scripts.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

namespace marvot::shells::plasma {
namespace {

// parseRead stamps this on each setting and byContainment skips settings with any other program,
// so a backup saved under a different name would not be given back.
constexpr char kProgram[] = "plasma";
// readConfig and writeConfig act on the group selected last, so this has to precede them, in a
// script that calls its containment d. The plugin name in it repeats kImagePlugin.
constexpr char kSelectGroup[] =
    "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n";

std::string unicodeEscape(unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", unit & 0xffff);
  return text;
}

// A literal that the driver made itself and knows to be safe.
std::string quoted(const std::string& text) {
  // The result is dropped, so text must be UTF-8: otherwise literal stays empty, without even its
  // quotes.
  std::string literal;
  scriptString(text, literal);
  return literal;
}

// The keys of one containment's saved settings, by setting name.
using ContainmentSettings = std::map<std::string, const SavedSetting*>;

// Key "3/Image" lands in found[3]["Image"]; a repeated key keeps the last setting. The map points
// into settings, which must outlive it.
std::map<long, ContainmentSettings> byContainment(const std::vector<SavedSetting>& settings) {
  std::map<long, ContainmentSettings> found;
  for (const SavedSetting& setting : settings) {
    const size_t slash = setting.key.find('/');
    if (setting.program != kProgram || slash == std::string::npos || slash == 0) continue;
    const std::string number = setting.key.substr(0, slash);
    // Digits alone, nine at most, keep std::stol from throwing: 999999999 still fits a 32-bit
    // long.
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) continue;
    found[std::stol(number)][setting.key.substr(slash + 1)] = &setting;
  }
  return found;
}

// The block tests d because a containment may have been removed since the save; the others are
// then still given back. It assigns the d that giveBackScript declares.
std::string giveBackOne(long id, const ContainmentSettings& settings) {
  std::string script = "d = desktopById(" + std::to_string(id) + ");\nif (d) {\n";
  const auto plugin = settings.find(kPluginSetting);
  if (plugin != settings.end() && plugin->second->present) {
    std::string literal;
    if (scriptString(plugin->second->value, literal))
      script += "d.wallpaperPlugin = " + literal + ";\n";
  }
  script += kSelectGroup;
  for (const std::string& name : settingNames()) {
    const auto saved = settings.find(name);
    // A name with no entry in the backup is left as it is on the desktop, unlike one saved as not
    // present, which is written as ''.
    if (saved == settings.end()) continue;
    std::string literal;
    if (!scriptString(saved->second->present ? saved->second->value : "", literal)) continue;
    script += "d.writeConfig(" + quoted(name) + ", " + literal + ");\n";
  }
  return script + "}\n";
}

}  // namespace

// showScript spells out the settings it writes, so one added there must be added here too, or it
// is neither saved nor given back.
const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {"Image", "FillMode", "Color", "Blur"};
  return names;
}

bool scriptString(const std::string& text, std::string& literal) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  literal = "'";
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    // strchr also finds the zero that ends its list, hence the test c > 0. Quotes, backslashes and
    // line breaks are not in the list, so they get escaped.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c > 0 && c < 0x80 && std::strchr(" /._:-%#,+=@~", static_cast<int>(c)));
    if (plain) {
      literal += static_cast<char>(c);
    } else if (c < 0x10000) {
      literal += unicodeEscape(c);
    } else {
      const gunichar offset = c - 0x10000;
      literal += unicodeEscape(0xd800 + (offset >> 10)) + unicodeEscape(0xdc00 + (offset & 0x3ff));
    }
  }
  literal += "'";
  return true;
}

// kScale leaves the switch and shares the final return with any value outside the enum, so the
// fallback is fit.
int fillMode(Mode mode) {
  switch (mode) {
    case Mode::kStretch:
      return 0;
    case Mode::kCenter:
      return 6;
    case Mode::kTile:
      return 3;
    case Mode::kScale:
      break;
  }
  return 1;
}

// The printed count lets the caller tell a screen without a containment, 0, from success. imageUri
// passes through quoted, so it must be UTF-8.
std::string showScript(int screen, const std::string& imageUri, int fill) {
  // Black beside a picture that does not fill the screen, as the service draws it.
  return "var ds = desktops();\nvar shown = 0;\n"
         "for (var i = 0; i < ds.length; ++i) {\n"
         "var d = ds[i];\n"
         "if (d.screen != " +
         std::to_string(screen) +
         ") continue;\n"
         "d.wallpaperPlugin = " +
         quoted(kImagePlugin) + ";\n" + kSelectGroup + "d.writeConfig('Image', " +
         quoted(imageUri) + ");\nd.writeConfig('FillMode', " + std::to_string(fill) +
         ");\n"
         "d.writeConfig('Color', '#000000');\nd.writeConfig('Blur', false);\n"
         "++shown;\n}\nprint(shown);\n";
}

std::string readScript() {
  std::string names = "[";
  // names begins as "[", so a size above 1 means a name is already in it and a comma is due.
  for (const std::string& name : settingNames())
    names += (names.size() > 1 ? ", " : "") + quoted(name);
  names += "]";
  return "var ds = desktops();\nvar names = " + names +
         ";\nvar out = [];\n"
         "for (var i = 0; i < ds.length; ++i) {\n"
         "var d = ds[i];\n" +
         kSelectGroup +
         "var keys = d.configKeys;\n"
         "var values = {};\n"
         "for (var n = 0; n < names.length; ++n) {\n"
         "if (keys.indexOf(names[n]) < 0) continue;\n"
         "var value = String(d.readConfig(names[n]));\n"
         "if (value !== '') values[names[n]] = value;\n}\n"
         "out.push({id: d.id, screen: d.screen, plugin: String(d.wallpaperPlugin), values: "
         "values});\n}\n"
         "print(JSON.stringify(out));\n";
}

// Parsing without exceptions turns malformed text into a value that is no array. A bad containment
// further on returns false with earlier ones already in settings, so use settings only after true.
// Each containment yields its plugin and one entry per settingNames(), five in all.
bool parseRead(const std::string& output, std::vector<SavedSetting>& settings) {
  const nlohmann::json parsed = nlohmann::json::parse(output, nullptr, false);
  if (!parsed.is_array()) return false;
  settings.clear();
  for (const nlohmann::json& containment : parsed) {
    if (!containment.is_object() || !containment.contains("id") ||
        !containment["id"].is_number_integer() || !containment.contains("plugin") ||
        !containment["plugin"].is_string() || !containment.contains("values") ||
        !containment["values"].is_object())
      return false;
    const std::string prefix = std::to_string(containment["id"].get<long>()) + "/";
    settings.push_back({kProgram, prefix + kPluginSetting, true, containment["plugin"]});
    const nlohmann::json& values = containment["values"];
    for (const std::string& name : settingNames()) {
      // A missing value is still recorded, as not present, so that giveBackOne knows to write it
      // empty.
      SavedSetting setting{kProgram, prefix + name, false, ""};
      if (values.contains(name)) {
        if (!values[name].is_string()) return false;
        setting.present = true;
        setting.value = values[name].get<std::string>();
      }
      settings.push_back(setting);
    }
  }
  return true;
}

// Containments follow in ascending number; with no usable setting the script is just the
// declaration of d.
std::string giveBackScript(const std::vector<SavedSetting>& settings) {
  std::string script = "var d;\n";
  for (const auto& [id, saved] : byContainment(settings)) script += giveBackOne(id, saved);
  return script;
}

std::string screenCountScript() { return "print(screenCount);\n"; }

std::string screensScript() {
  // The doubled backslash hands the script \n to interpret, where a real line break would end its
  // string literal early.
  return "var ds = desktops();\nvar out = '';\n"
         "for (var i = 0; i < ds.length; ++i) out += ds[i].id + ' ' + ds[i].screen + '\\n';\n"
         "print(out);\n";
}

std::map<long, int> parseScreens(const std::string& output) {
  std::map<long, int> screens;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    long id = 0;
    int screen = 0;
    char rest = 0;
    // rest is filled only when something follows the second number, so "12 0" scores 2 and is
    // kept, while "12 0x" scores 3 and "12" scores 1, and both are skipped.
    if (std::sscanf(output.substr(start, end - start).c_str(), "%ld %d%c", &id, &screen, &rest) ==
        2)
      screens[id] = screen;
    start = end + 1;
  }
  return screens;
}

std::string colourName(const std::string& setting) {
  if (!setting.empty() && setting[0] == '#') return setting;
  std::vector<int> parts;
  // With <= a trailing comma or an empty setting still yields an empty last part, which is
  // refused.
  for (size_t start = 0; start <= setting.size();) {
    size_t comma = setting.find(',', start);
    if (comma == std::string::npos) comma = setting.size();
    const std::string part = setting.substr(start, comma - start);
    // Three digits at most keep atoi from overflowing, and the limit of 255 below keeps each part
    // to two hex digits.
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return "";
    parts.push_back(std::atoi(part.c_str()));
    if (parts.back() > 255) return "";
    start = comma + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return "";
  char name[8];
  // Alpha is dropped: "61,174,233,255" becomes "#3daee9", which with its terminator fills name.
  std::snprintf(name, sizeof name, "#%02x%02x%02x", parts[0], parts[1], parts[2]);
  return name;
}

}  // namespace marvot::shells::plasma
