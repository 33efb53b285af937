#include "service/shells/gnome_extension.h"

#include <gio/gio.h>

#include <cstdlib>

#include "service/shells/bus_call.h"
#include "service/shells/settings_keys.h"

namespace marvot::shells::gnome {
namespace {

constexpr char kSchema[] = "org.gnome.shell";
constexpr char kKey[] = "enabled-extensions";

// GNOME Shell 45 and later load extensions as ES modules, 43 and 44 as scripts: the form is
// chosen by the shell's version, since a shell told to skip its version checks
// (disable-extension-version-validation) would accept either and fail on the other.
constexpr char kModuleUuid[] = "marvot-workspace@brisvel.org";
constexpr char kScriptUuid[] = "marvot-workspace-43@brisvel.org";
constexpr int kFirstModuleVersion = 45;

// GNOME Shell's ExtensionState numbers (the same in 43 and 48).
constexpr double kStateError = 3, kStateOutOfDate = 4;

std::string enabledText() {
  const std::vector<SavedSetting> now = userValues("gnome", {{kSchema, kKey, ""}});
  return now.empty() || !now[0].present ? "" : now[0].value;
}

// The schema of org.gnome.shell, null where GNOME Shell is not installed.
GSettingsSchema* shellSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
}

// The value of a list key of org.gnome.shell, the schema's default when the user has none.
std::vector<std::string> listNow(const char* key) {
  std::vector<std::string> uuids;
  GSettingsSchema* schema = shellSchema();
  if (!schema) return uuids;
  if (g_settings_schema_has_key(schema, key)) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** list = g_settings_get_strv(settings, key);
    for (gchar** uuid = list; uuid && *uuid; ++uuid) uuids.emplace_back(*uuid);
    g_strfreev(list);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return uuids;
}

std::vector<std::string> enabledNow() { return listNow(kKey); }

// GNOME 43 and 48 alike: disable-user-extensions switches off every extension of
// enabled-extensions, the system's too, and disabled-extensions wins over that list.
// Either is the user's own choice, which the service does not overrule.
std::string switchedOff(const std::string& uuid) {
  GSettingsSchema* schema = shellSchema();
  bool allOff = false;
  if (schema && g_settings_schema_has_key(schema, "disable-user-extensions")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    allOff = g_settings_get_boolean(settings, "disable-user-extensions");
    g_object_unref(settings);
  }
  if (schema) g_settings_schema_unref(schema);
  if (allOff) return "extensions are switched off (org.gnome.shell disable-user-extensions)";
  for (const std::string& disabled : listNow("disabled-extensions"))
    if (disabled == uuid)
      return "its extension " + uuid + " is switched off (org.gnome.shell disabled-extensions)";
  return "";
}

std::string listText(const std::vector<std::string>& uuids) {
  std::string text = "[";
  for (const std::string& uuid : uuids) text += (text.size() > 1 ? ", " : "") + quotedText(uuid);
  return text + "]";
}

// What the shell knows of uuid: "" when it accepts it, else why not.
std::string refusal(const std::string& uuid) {
  std::string error;
  bus::VariantPtr reply =
      bus::call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                "GetExtensionInfo", g_variant_new("(s)", uuid.c_str()), error);
  if (!reply) return "GNOME Shell does not tell its extensions (" + error + ")";
  GVariant* info = g_variant_get_child_value(reply.get(), 0);
  double state = 0;
  const gchar* shellError = nullptr;
  const bool known = g_variant_n_children(info) > 0;
  g_variant_lookup(info, "state", "d", &state);
  g_variant_lookup(info, "error", "&s", &shellError);
  std::string why;
  if (!known)
    why = "its extension " + uuid + " is not installed";
  else if (state == kStateOutOfDate)
    why = "its extension " + uuid + " is not made for this GNOME Shell version";
  else if (state == kStateError)
    why = "its extension " + uuid + " failed" +
          (shellError && *shellError ? std::string(" (") + shellError + ")" : "");
  g_variant_unref(info);
  return why;
}

// The running shell's major version (43, 48, ...); 0 when it does not tell.
int shellVersion() {
  std::string error;
  bus::VariantPtr reply =
      bus::call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"), error);
  if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return 0;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  const int version = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                          ? std::atoi(g_variant_get_string(value, nullptr))
                          : 0;
  g_variant_unref(value);
  return version;
}

}  // namespace

std::string acceptedExtension(std::string& why) {
  const std::string prefix = "GNOME Shell cannot report its workspaces to marvot: ";
  const int version = shellVersion();
  if (version <= 0) {
    why = prefix + "it does not tell its version";
    return "";
  }
  const std::string uuid = version >= kFirstModuleVersion ? kModuleUuid : kScriptUuid;
  std::string refused = refusal(uuid);
  if (refused.empty()) refused = switchedOff(uuid);
  if (refused.empty()) return uuid;
  why = prefix + refused;
  return "";
}

SavedSetting enabledExtensionsSaved() {
  SavedSetting saved;
  saved.program = "gnome";
  saved.key = kEnabledExtensionsKey;
  saved.value = enabledText();
  saved.present = !saved.value.empty();
  return saved;
}

bool enableExtension(const std::string& uuid, std::string& error) {
  std::vector<std::string> uuids = enabledNow();
  for (const std::string& enabled : uuids)
    if (enabled == uuid) return true;
  uuids.push_back(uuid);
  return writeValues({{kSchema, kKey, listText(uuids)}}, error);
}

}  // namespace marvot::shells::gnome
