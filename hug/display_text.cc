#include "hug/display_text.h"

#include <glib.h>

namespace hug::display_text {

std::string shown(const std::string& text) {
  // The toolkit takes texts up to their first NUL, so that is what must be valid.
  if (g_utf8_validate(text.c_str(), -1, nullptr)) return text;
  gchar* display = g_filename_display_name(text.c_str());
  std::string result = display ? display : "";
  g_free(display);
  return result;
}

}  // namespace hug::display_text
