#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

// What the editor's tests share: a fresh home folder, stand-ins for the
// programs the editor runs, and small images made on the spot.
namespace editortest {

// The list file's header, as the editor writes it before the entries.
inline const std::string kHeader =
    "\n###  Modes:  Scale, Stretch, Center, Tile\n\n#(Mode) : /(Path)/(ImageFile)\n\n";

// A home folder as HOME, a working folder as the current one, and a folder of
// stand-in programs first on PATH: `vendril` copies its input to its output
// (exit 1 for an input whose name holds "fail"), `marvot` and both record
// their arguments, `marvot` also the Run line of a regular settings file.
// Restores everything when it goes.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string home(const std::string& name = "") const;
  std::string bin(const std::string& name = "") const;
  std::string work(const std::string& name = "") const;

  // Replaces the stand-in scaler with the real one, when the build has it.
  bool useRealScaler();
  // Each run of the stand-in scaler, its arguments as "[a][b]...".
  std::vector<std::string> scalerRuns() const;
  // Each run of the stand-in service: "[args] Run=... entries=N".
  std::vector<std::string> serviceRuns() const;

 private:
  testsupport::TempDir home_, bin_, work_;
  std::unique_ptr<testsupport::ScopedEnv> homeEnv_, pathEnv_;
  std::string oldCwd_;
};

// Writes a PNG of width x height filled with one colour.
void writePng(const std::string& path, int width, int height, unsigned rgb = 0x3366cc);
// Width and height of an image file; false when it cannot be read.
bool imageSize(const std::string& path, int* width, int* height);

// Lines of a text, without their LFs.
std::vector<std::string> linesOf(const std::string& text);

// The preview image widget's content.
bool previewShowsMissingIcon();
// True when the preview shows a picture of width x height.
bool previewShows(int width, int height);
// Handles pending toolkit events, so the window is mapped and drawn.
void processEvents();

// For the rest of this process and the programs it starts, the folder at shows what
// folder holds: a bind mount in a mount namespace of the process's own (inside a user
// namespace of its own when not root). Call it while the process has one thread only.
// Throws when that cannot be done.
void showFolderAt(const std::string& folder, const std::string& at);

}  // namespace editortest
