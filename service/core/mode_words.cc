/*
 * Maps a Mode to a fixed word through one stateless switch per vocabulary.
 */
#include "service/core/mode_words.h"

namespace marvot {

std::string pcmanfmMode(Mode mode) {
  switch (mode) {
    case Mode::kStretch:
      return "stretch";
    case Mode::kCenter:
      return "center";
    case Mode::kTile:
      return "tile";
    case Mode::kScale:
      // Leaves for the final return, which also answers any value outside the enumeration.
      break;
  }
  return "fit";
}

std::string pictureOption(Mode mode) {
  switch (mode) {
    case Mode::kStretch:
      return "stretched";
    case Mode::kCenter:
      return "centered";
    case Mode::kTile:
      // In this vocabulary the word for tiling is wallpaper.
      return "wallpaper";
    case Mode::kScale:
      break;
  }
  return "scaled";
}

}  // namespace marvot
