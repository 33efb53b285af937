/*
 * Drives GNOME Flashback through the shared background code, with the GNOME background schema and
 * Flashback's own fade key as its settings.
 */
#include "service/shells/flashback.h"

#include "service/shells/background_keys.h"
#include "service/shells/session_bus.h"

namespace marvot::shells::flashback {
namespace {

const BackgroundSettings& settings() {
  // The fade value is a boolean in GVariant text, so it has no inner quotes.
  static const BackgroundSettings background = {
      "flashback",
      "org.gnome.desktop.background",
      {{"org.gnome.gnome-flashback.desktop.background", "fade", "false"}}};
  return background;
}

}  // namespace

std::vector<std::string> keys() {
  std::vector<std::string> names;
  for (const KeyValue& value : backgroundValues(settings(), nullptr))
    names.push_back(keyName(value.schema, value.key));
  return names;
}

bool running() { return nameOwned("org.gnome.Flashback"); }

// One setting covers every monitor.
int screens() { return 1; }

std::vector<SavedSetting> save() { return saveBackground(settings()); }

// The screen number is ignored, since screens reports a single one.
bool show(int, const Choice& choice, std::string& error) {
  return showBackground(settings(), choice, error);
}

// The name passed here is the one settings gives to saveBackground; keep the two equal.
void giveBack(const std::vector<SavedSetting>& saved) { giveBackValues("flashback", saved); }

}  // namespace marvot::shells::flashback
