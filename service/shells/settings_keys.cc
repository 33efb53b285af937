/*
 * Saves, changes and restores GSettings keys on behalf of the shell drivers. userValues prints
 * each user value as GVariant text under the name keyName makes, and giveBackValues splits that
 * name again to write the value or reset the key. Schemas and keys are looked up before use,
 * because GSettings treats a missing one as a programming error and can end the process. GSettings
 * objects live only for a call, and both writing paths finish with g_settings_sync.
 */
#include "service/shells/settings_keys.h"

#include <gio/gio.h>
// For the default backend, whose kind tells whether shells share our settings.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <memory>

namespace marvot::shells {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, Unref>;

// GSettingsSchema is reference counted but no GObject, so Unref cannot release it.
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// The default source belongs to GLib and is not released here; the schema found is a reference the
// caller owns. TRUE searches the parent sources as well.
SchemaPtr lookUp(const std::string& schema) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  return SchemaPtr(g_settings_schema_source_lookup(source, schema.c_str(), TRUE));
}

// The settings of schema, or null when it is not installed.
SettingsPtr open(const std::string& schema) {
  SchemaPtr found = lookUp(schema);
  if (!found) return nullptr;
  // The null backend and path select the default backend and the path the schema itself declares,
  // so a relocatable schema cannot be opened this way.
  return SettingsPtr(g_settings_new_full(found.get(), nullptr, nullptr));
}

// text parsed as the key's own type; null when it is not a value of that type.
GVariant* parsed(GSettings* settings, const std::string& key, const std::string& text) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  if (!schema) return nullptr;
  // Asking the schema for a key it lacks is a programming error in GLib, so this test must come
  // before g_settings_schema_get_key.
  if (!g_settings_schema_has_key(schema, key.c_str())) {
    g_settings_schema_unref(schema);
    return nullptr;
  }
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.c_str());
  // The key's type steers the parser: "5" for an unsigned key is read as unsigned, where without a
  // type it would be a signed integer.
  GVariant* value = g_variant_parse(g_settings_schema_key_get_value_type(schemaKey), text.c_str(),
                                    nullptr, nullptr, nullptr);
  // The right type is not enough: a key with fixed choices or a range refuses values outside it.
  if (value && !g_settings_schema_key_range_check(schemaKey, value)) {
    g_variant_unref(value);
    value = nullptr;
  }
  g_settings_schema_key_unref(schemaKey);
  g_settings_schema_unref(schema);
  return value ? g_variant_ref_sink(value) : nullptr;
}

// False means either that text does not fit the key or that the key is not writable, such as one
// locked by the administrator.
bool setText(GSettings* settings, const std::string& key, const std::string& text) {
  GVariant* value = parsed(settings, key, text);
  if (!value) return false;
  const bool set = g_settings_set_value(settings, key.c_str(), value);
  g_variant_unref(value);
  return set;
}

// Without dconf, GSettings keeps values in this process's memory, where no shell sees them.
bool storeShared(std::string& error) {
  GSettingsBackend* backend = g_settings_backend_get_default();
  const bool memory = std::string(G_OBJECT_TYPE_NAME(backend)) == "GMemorySettingsBackend";
  g_object_unref(backend);
  if (memory) error = "GSettings keeps no settings here (install dconf-gsettings-backend)";
  return !memory;
}

}  // namespace

// The blank is the separator giveBackValues looks for; schema names contain none, so its first
// blank is this one.
std::string keyName(const std::string& schema, const std::string& key) {
  return schema + " " + key;
}

bool keyInstalled(const std::string& schema, const std::string& key) {
  SchemaPtr found = lookUp(schema);
  return found && g_settings_schema_has_key(found.get(), key.c_str());
}

// text must be UTF-8. GVariant picks the quotes: scaled prints as 'scaled', while it's prints in
// double quotes.
std::string quotedText(const std::string& text) {
  GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
  gchar* printed = g_variant_print(value, FALSE);
  std::string quoted = printed;
  g_free(printed);
  g_variant_unref(value);
  return quoted;
}

// Gives one entry per key, in order, and ignores the value in keys. A key that is not installed is
// recorded as not present.
std::vector<SavedSetting> userValues(const std::string& program,
                                     const std::vector<KeyValue>& keys) {
  std::vector<SavedSetting> saved;
  for (const KeyValue& key : keys) {
    SavedSetting setting;
    setting.program = program;
    setting.key = keyName(key.schema, key.key);
    SettingsPtr settings = keyInstalled(key.schema, key.key) ? open(key.schema) : nullptr;
    GVariant* value =
        settings ? g_settings_get_user_value(settings.get(), key.key.c_str()) : nullptr;
    if (value) {
      // FALSE leaves out type annotations; parsed takes the type from the schema when the text is
      // read back.
      gchar* printed = g_variant_print(value, FALSE);
      setting.present = true;
      setting.value = printed;
      g_free(printed);
      g_variant_unref(value);
    }
    saved.push_back(setting);
  }
  return saved;
}

// Entries of one schema must stand next to each other to be applied together: schemas A, A, B make
// two groups, but A, B, A make three.
bool writeValues(const std::vector<KeyValue>& values, std::string& error) {
  if (!storeShared(error)) return false;
  for (size_t first = 0; first < values.size();) {
    const std::string& schema = values[first].schema;
    SettingsPtr settings = open(schema);
    if (!settings) {
      error = "the settings " + schema + " are not installed";
      return false;
    }
    // Changes now wait in this object until g_settings_apply. Returning early discards those of
    // the current schema, but schemas already applied stay changed.
    g_settings_delay(settings.get());
    for (; first < values.size() && values[first].schema == schema; ++first)
      if (!setText(settings.get(), values[first].key, values[first].value)) {
        error = "cannot set " + keyName(schema, values[first].key) + " to " + values[first].value;
        return false;
      }
    g_settings_apply(settings.get());
  }
  // Writes are handed to the backend asynchronously, so a process that ended without this could
  // lose them.
  g_settings_sync();
  return true;
}

void giveBackValues(const std::string& program, const std::vector<SavedSetting>& settings) {
  for (const SavedSetting& setting : settings) {
    const size_t blank = setting.key.find(' ');
    if (setting.program != program || blank == std::string::npos) continue;
    const std::string key = setting.key.substr(blank + 1);
    const std::string schema = setting.key.substr(0, blank);
    // The schema or key may have been uninstalled since the save; it is skipped and the rest still
    // given back. This also ensures open finds the schema.
    if (!keyInstalled(schema, key)) continue;
    SettingsPtr values = open(schema);
    if (setting.present)
      setText(values.get(), key, setting.value);
    else
      g_settings_reset(values.get(), key.c_str());
  }
  g_settings_sync();
}

}  // namespace marvot::shells
