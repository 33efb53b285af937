// Placeholder until the panel lands.
#include "browser/DirFileList.h"

namespace browser {
hug::Handle win_ = 0;
void (*FileClk)(const std::string& path) = nullptr;
void DirFileLists(const std::string&, const std::string&, int, int, int, int) {}
}  // namespace browser
