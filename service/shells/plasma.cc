#include "service/shells/plasma.h"

#include <cstdlib>
#include <map>
#include <string>

#include "service/core/desktop_keys.h"
#include "service/shells/bus_call.h"
#include "service/shells/plasma_scripts.h"
#include "service/shells/session_bus.h"

namespace marvot::shells::plasma {
namespace {

constexpr char kName[] = "org.kde.plasmashell";
constexpr char kPath[] = "/PlasmaShell";
constexpr char kInterface[] = "org.kde.PlasmaShell";

// What the script printed; false with the shell's reason (a script error included).
bool evaluate(const std::string& script, std::string& output, std::string& error) {
  const bus::VariantPtr reply = bus::call(kName, kPath, kInterface, "evaluateScript",
                                          g_variant_new("(s)", script.c_str()), error);
  if (!reply) return false;
  const gchar* printed = nullptr;
  g_variant_get(reply.get(), "(&s)", &printed);
  output = printed;
  return true;
}

// Plasma 6's own call for one screen's wallpaper. False with unknown set when this shell
// is older and has none.
bool setWallpaper(int screen, const std::string& uri, int fill, bool& unknown, std::string& error) {
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&parameters, "{sv}", "Image", g_variant_new_string(uri.c_str()));
  g_variant_builder_add(&parameters, "{sv}", "FillMode", g_variant_new_int32(fill));
  g_variant_builder_add(&parameters, "{sv}", "Color", g_variant_new_string("#000000"));
  g_variant_builder_add(&parameters, "{sv}", "Blur", g_variant_new_boolean(FALSE));
  const bus::VariantPtr reply =
      bus::call(kName, kPath, kInterface, "setWallpaper",
                g_variant_new("(sa{sv}u)", kImagePlugin, &parameters, static_cast<guint32>(screen)),
                error, &unknown);
  return reply != nullptr;
}

// The colour beside the picture alone; false with unknown set on a shell without the call.
bool setColour(int screen, const std::string& name, bool& unknown, std::string& error) {
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&parameters, "{sv}", "Color", g_variant_new_string(name.c_str()));
  return bus::call(
             kName, kPath, kInterface, "setWallpaper",
             g_variant_new("(sa{sv}u)", kImagePlugin, &parameters, static_cast<guint32>(screen)),
             error, &unknown) != nullptr;
}

bool showByScript(int screen, const std::string& uri, int fill, std::string& error) {
  std::string printed;
  if (!evaluate(showScript(screen, uri, fill), printed, error)) return false;
  if (std::atoi(printed.c_str()) > 0) return true;
  error = "Plasma has no desktop on screen " + std::to_string(screen);
  return false;
}

std::string fileUri(const std::string& path, std::string& error) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    error = "not an absolute file name: " + path;
    return "";
  }
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace

bool running() { return nameOwned(kName); }

bool session() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string list = std::string(":") + (desktops ? desktops : "") + ":";
  return list.find(":KDE:") != std::string::npos;
}

int screens() {
  std::string printed, error;
  if (!evaluate(screenCountScript(), printed, error)) return 1;
  const int count = std::atoi(printed.c_str());
  return count > 0 ? count : 1;
}

std::vector<SavedSetting> save() {
  std::string printed, error;
  std::vector<SavedSetting> settings;
  if (!evaluate(readScript(), printed, error) || !parseRead(printed, settings)) return {};
  return settings;
}

bool show(int screen, const Choice& choice, std::string& error) {
  const std::string uri = fileUri(choice.image, error);
  if (uri.empty()) return false;
  const int fill = fillMode(choice.mode);
  // Asked once: a shell without setWallpaper keeps lacking it.
  static bool hasSetWallpaper = true;
  if (hasSetWallpaper) {
    bool unknown = false;
    if (setWallpaper(screen, uri, fill, unknown, error)) return true;
    if (!unknown) return false;
    hasSetWallpaper = false;
  }
  return showByScript(screen, uri, fill, error);
}

void giveBack(const std::vector<SavedSetting>& settings) {
  std::string printed, error;
  evaluate(giveBackScript(settings), printed, error);
  // Plasma 6 keeps a colour that a script writes in its file but shows the text "r,g,b" as
  // no colour at all (black beside the picture): the user's own colour goes once more
  // through setWallpaper, which writes the same text and shows it.
  std::map<long, int> screenOf;
  for (const SavedSetting& colour : settings) {
    const size_t slash = colour.key.find('/');
    if (colour.program != "plasma" || !colour.present || slash == std::string::npos ||
        colour.key.substr(slash + 1) != "Color")
      continue;
    const std::string id = colour.key.substr(0, slash);
    bool imagePlugin = false;
    for (const SavedSetting& plugin : settings)
      imagePlugin =
          imagePlugin || (plugin.program == "plasma" && plugin.key == id + "/" + kPluginSetting &&
                          plugin.present && plugin.value == kImagePlugin);
    const std::string name = colourName(colour.value);
    if (!imagePlugin || name.empty()) continue;
    if (screenOf.empty() && evaluate(screensScript(), printed, error))
      screenOf = parseScreens(printed);
    const auto screen = screenOf.find(std::atol(id.c_str()));
    if (screen == screenOf.end() || screen->second < 0) continue;
    bool unknown = false;
    if (!setColour(screen->second, name, unknown, error) && unknown) return;
  }
}

bool ownsKey(const std::string& key) { return changedByService("plasma", key); }

}  // namespace marvot::shells::plasma
