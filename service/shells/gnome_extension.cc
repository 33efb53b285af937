#include "service/shells/gnome_extension.h"

#include <gio/gio.h>

#include "service/shells/bus_call.h"
#include "service/shells/settings_keys.h"

namespace marvot::shells::gnome {
namespace {

constexpr char kSchema[] = "org.gnome.shell";
constexpr char kKey[] = "enabled-extensions";

// Newest first: a shell that accepts both (one told to skip its version checks) gets the
// form it loads.
const char* const kUuids[] = {"marvot-workspace@brisvel.org", "marvot-workspace-43@brisvel.org"};

// GNOME Shell's ExtensionState numbers (the same in 43 and 48).
constexpr double kStateError = 3, kStateOutOfDate = 4;

std::string enabledText() {
  const std::vector<SavedSetting> now = userValues("gnome", {{kSchema, kKey, ""}});
  return now.empty() || !now[0].present ? "" : now[0].value;
}

// The user's list, or the schema's default when the user has none.
std::vector<std::string> enabledNow() {
  std::vector<std::string> uuids;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return uuids;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  gchar** list = g_settings_get_strv(settings, kKey);
  for (gchar** uuid = list; uuid && *uuid; ++uuid) uuids.emplace_back(*uuid);
  g_strfreev(list);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return uuids;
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

}  // namespace

std::string acceptedExtension(std::string& why) {
  std::string first;
  for (const char* uuid : kUuids) {
    const std::string refused = refusal(uuid);
    if (refused.empty()) return uuid;
    if (first.empty() || first.find("not installed") != std::string::npos) first = refused;
  }
  why = "GNOME Shell cannot report its workspaces to marvot: " + first;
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
