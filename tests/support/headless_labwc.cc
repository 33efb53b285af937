/*
 * Brings up labwc on a configuration written before the start, with a first picture of HEADLESS-1
 * as the sign that it is up, then drives it by typed keys and reads its outputs through grim.
 */
#include "tests/support/headless_labwc.h"

#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

std::string rcXml(int desktops) {
  std::string xml = "<?xml version=\"1.0\"?>\n<labwc_config>\n  <desktops number=\"" +
                    std::to_string(desktops) + "\" popupTime=\"0\" />\n  <keyboard>\n";
  // Only the digits 1 to 9 get a key: with 12 desktops the file declares 12 and binds W-1 to W-9.
  for (int desktop = 1; desktop <= desktops && desktop <= 9; ++desktop)
    xml += "    <keybind key=\"W-" + std::to_string(desktop) +
           "\"><action name=\"GoToDesktop\" to=\"" + std::to_string(desktop) + "\" /></keybind>\n";
  return xml + "  </keyboard>\n</labwc_config>\n";
}

}  // namespace

HeadlessLabwc::HeadlessLabwc(int outputs, int desktops) {
  const std::string config = session_.file("config");
  makeUserFolder(config, 0755, session_.uid());
  writeFile(config + "/rc.xml", rcXml(desktops));
  chmod((config + "/rc.xml").c_str(), 0644);
  session_.start("labwc", {"labwc", "-C", config}, outputs, {},
                 [&] { return !capture(*this, "HEADLESS-1").pixels.empty(); });
}

bool HeadlessLabwc::goToDesktop(int desktop) const {
  // Status 0 means that the key was typed, not that labwc has switched yet.
  return run({"wtype", "-M", "logo", "-k", std::to_string(desktop), "-m", "logo"}).status == 0;
}

Screenshot capture(const HeadlessLabwc& labwc, const std::string& output) {
  const common::Captured result = labwc.run({"grim", "-o", output, "-t", "ppm", "-"});
  return result.status == 0 ? parsePpm(result.output) : Screenshot();
}

}  // namespace testsupport
