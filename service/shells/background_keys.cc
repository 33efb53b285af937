/*
 * Turns a list entry into values for a shell's background keys and hands them to the settings
 * writer. One builder serves both directions: saving passes a null choice and uses the keys alone,
 * showing passes the entry and writes the values. A key added to the builder is therefore backed
 * up as well as changed.
 */
#include "service/shells/background_keys.h"

#include <glib.h>

#include "service/core/mode_words.h"

namespace marvot::shells {
namespace {

// GLib makes no URI from a relative path; the empty text returned then is what showBackground
// refuses.
std::string fileUri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

}  // namespace

std::vector<KeyValue> backgroundValues(const BackgroundSettings& background, const Choice* choice) {
  const std::string uri = choice ? quotedText(fileUri(choice->image)) : "";
  // The service's own bars and borders are black, so the shell's are too.
  const std::vector<KeyValue> own = {
      {background.schema, "picture-uri", uri},
      {background.schema, "picture-uri-dark", uri},
      {background.schema, "picture-options", choice ? "'" + pictureOption(choice->mode) + "'" : ""},
      {background.schema, "primary-color", choice ? "'#000000'" : ""},
      {background.schema, "color-shading-type", choice ? "'solid'" : ""},
  };
  std::vector<KeyValue> values;
  // A null choice blanks the whileDriven values too, and keys that are not installed drop out.
  for (const std::vector<KeyValue>* group : {&own, &background.whileDriven})
    for (const KeyValue& value : *group)
      if (keyInstalled(value.schema, value.key))
        values.push_back({value.schema, value.key, choice ? value.value : ""});
  return values;
}

std::vector<SavedSetting> saveBackground(const BackgroundSettings& background) {
  return userValues(background.program, backgroundValues(background, nullptr));
}

bool showBackground(const BackgroundSettings& background, const Choice& choice,
                    std::string& error) {
  // Checked before the first write, so a refused name leaves every setting as it was.
  if (fileUri(choice.image).empty()) {
    error = "\"" + choice.image + "\" is not an absolute file name";
    return false;
  }
  return writeValues(backgroundValues(background, &choice), error);
}

}  // namespace marvot::shells
