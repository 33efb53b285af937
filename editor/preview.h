#pragma once

#include <string>

// The preview: a thumbnail of imgPF made by the scaler into thumbPF, shown in
// img_, with imgPF in lbl_.
namespace editor {

// Runs "vendril -i imgPF -o thumbPF 500 300 9" without a shell, its output
// discarded; true when it ended with status 0.
bool Thumb();

// Selection change in lst_: imgPF becomes the selected entry's image path.
void ListClk();

// A file picked in the browser becomes imgPF, unchanged.
void FileClk(const std::string& path);

}  // namespace editor
