#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/command.h"
#include "tests/support/headless_sway.h"
#include "tests/support/headless_wlroots.h"

namespace testsupport {

// A headless labwc of the test's own, as HeadlessSway runs sway: a throw-away uid with its
// own 0700 XDG_RUNTIME_DIR and home, the pixman renderer, outputs HEADLESS-1 to
// HEADLESS-<outputs> of labwc's headless size. It has desktops desktops, one group for
// all outputs (ext-workspace), switched by Super+number typed on a virtual keyboard; the
// switch's on-screen popup is off, so the outputs show only what clients draw.
class HeadlessLabwc {
 public:
  HeadlessLabwc(int outputs, int desktops);
  HeadlessLabwc(const HeadlessLabwc&) = delete;
  HeadlessLabwc& operator=(const HeadlessLabwc&) = delete;

  uid_t uid() const { return session_.uid(); }
  const std::string& home() const { return session_.home(); }
  std::string operator/(const std::string& name) const { return home() + "/" + name; }

  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    return session_.environment(extra);
  }
  std::vector<std::string> asUser(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra = {}) const {
    return session_.asUser(argv, extra);
  }
  common::Captured run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& extra = {}) const {
    return session_.run(argv, extra);
  }

  // Goes to desktop (counted from 1, as labwc does) on every output; fails the test's
  // expectations through the outcome when the key could not be typed.
  bool goToDesktop(int desktop) const;

 private:
  HeadlessWlroots session_;
};

// grim's picture of output, taken as the session's user within a deadline; empty when
// grim failed or took too long.
Screenshot capture(const HeadlessLabwc& labwc, const std::string& output);

}  // namespace testsupport
