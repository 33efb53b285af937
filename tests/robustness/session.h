#pragma once

#include <memory>
#include <string>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

// A user's session for the real editor: a display of its own, a home folder and
// a working folder, and the build's scaler first on the command search path.
namespace robustness {

using testsupport::Child;
using testsupport::Launch;

// The list file's fixed header, as the editor writes it.
extern const char kListHeader[];

// The entries a reader of the list file takes from fileText: its lines that are
// neither empty nor begin with "#", joined by LF, outer blanks trimmed.
std::string entriesOf(const std::string& fileText);

class EditorSession {
 public:
  EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  testsupport::VirtualDisplay& display() { return display_; }
  std::string home(const std::string& name = "") const;
  std::string settings(const std::string& name = "") const;  // in home/.brisvel
  std::string listFile() const { return settings("brisvel.lst"); }
  std::string work(const std::string& name = "") const;  // the editor's working folder

  // Starts the editor with HOME set, or with HOME removed from its environment
  // and a root folder it cannot write to.
  std::unique_ptr<Child> startEditor(bool withHome = true);
  std::string editorOutput() const;  // standard output of the last start
  std::string editorErrors() const;  // standard error of the last start

  // The editor's mapped window, "" when none appears within timeoutMs.
  std::string waitForWindow(int timeoutMs = 60000) const;
  // A click at layout coordinates inside window.
  void click(const std::string& window, int x, int y) const;
  void clickApply(const std::string& window) const { click(window, 340, 482); }
  void clickClose(const std::string& window) const { click(window, 340, 512); }

 private:
  testsupport::VirtualDisplay display_;
  testsupport::TempDir root_;
};

// The pixels of a rectangle of a window, as the X server shows them now.
std::string windowPixels(const std::string& window, int x, int y, int width, int height);

// Writes a PNG of width x height whose pixels follow a pattern seeded by seed.
void writePng(const std::string& path, int width, int height, unsigned seed = 1);

// The inode number of path, 0 when it does not exist.
unsigned long inodeOf(const std::string& path);

}  // namespace robustness
