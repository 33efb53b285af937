/*
 * Drives Cinnamon by giving the shared background code its schema and one extra key, so saving,
 * showing and listing the keys all work from the same settings.
 */
#include "service/shells/cinnamon.h"

#include "service/shells/background_keys.h"
#include "service/shells/session_bus.h"

namespace marvot::shells::cinnamon {
namespace {

const BackgroundSettings& settings() {
  // Values are written as GVariant text, hence the inner quotes around the string none.
  static const BackgroundSettings background = {
      "cinnamon",
      "org.cinnamon.desktop.background",
      {{"org.cinnamon.muffin", "background-transition", "'none'"}}};
  return background;
}

}  // namespace

std::vector<std::string> keys() {
  std::vector<std::string> names;
  // The null choice yields the installed keys without needing an image.
  for (const KeyValue& value : backgroundValues(settings(), nullptr))
    names.push_back(keyName(value.schema, value.key));
  return names;
}

bool running() { return nameOwned("org.Cinnamon"); }

// One setting covers every monitor.
int screens() { return 1; }

std::vector<SavedSetting> save() { return saveBackground(settings()); }

bool show(int, const Choice& choice, std::string& error) {
  return showBackground(settings(), choice, error);
}

void giveBack(const std::vector<SavedSetting>& saved) { giveBackValues("cinnamon", saved); }

}  // namespace marvot::shells::cinnamon
