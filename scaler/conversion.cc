/*
 * Turns one job into an image file through the toolkit's function table, so bindLibraries() must
 * have succeeded first. scaleAndSave reads the numbers, starts the toolkit, checks and loads the
 * source, fits and scales it, then has the result written to a temporary file by replaceFile,
 * which calls back into saveInto. Each step that fails fills in problem and returns early, and the
 * small owner classes release images and error records on every path out.
 */
#include "scaler/conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/file_replace.h"
#include "scaler/libraries.h"
#include "scaler/source_check.h"

namespace scaler {
namespace {

// Not finite or beyond a 32-bit int counts as 0, a size that cannot be made.
int truncated(double value, int fallback) {
  // The cast drops the fraction, so 2147483647.5 still fits; converting a value outside these
  // bounds to int is undefined in C++.
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return fallback;
  return static_cast<int>(value);
}

// Owns one toolkit image and releases it once.
class PixbufRef {
 public:
  explicit PixbufRef(Pixbuf* pixbuf) : pixbuf_(pixbuf) {}
  // A copy would release the same image a second time.
  PixbufRef(const PixbufRef&) = delete;
  PixbufRef& operator=(const PixbufRef&) = delete;
  ~PixbufRef() {
    if (pixbuf_) toolkit().g_object_unref(pixbuf_);
  }
  Pixbuf* get() const { return pixbuf_; }
  // Takes over the new reference and drops the old one first, so never pass the pointer already
  // held.
  void reset(Pixbuf* pixbuf) {
    if (pixbuf_) toolkit().g_object_unref(pixbuf_);
    pixbuf_ = pixbuf;
  }

 private:
  Pixbuf* pixbuf_;
};

// Takes the toolkit's error record, if any, and hands out its message once.
class ToolkitError {
 public:
  ToolkitError() = default;
  ToolkitError(const ToolkitError&) = delete;
  ToolkitError& operator=(const ToolkitError&) = delete;
  ~ToolkitError() {
    if (error_ && toolkit().g_error_free) toolkit().g_error_free(error_);
  }
  GError** slot() { return &error_; }
  // Returns a copy, which stays usable after the destructor frees the record.
  std::string message(const char* fallback) const {
    return error_ && error_->message ? error_->message : fallback;
  }

 private:
  GError* error_ = nullptr;
};

bool save(Pixbuf* image, const std::string& path, const std::string& type, const SaveOption& option,
          std::string& reason) {
  const Toolkit& tk = toolkit();
  ToolkitError error;
  // The option list is variadic and ends at a null pointer; the cast matters because a bare 0
  // would be passed as an int. An empty key must not be passed on, so it gets a call of its own.
  const bool saved =
      option.key.empty()
          ? tk.gdk_pixbuf_save(image, path.c_str(), type.c_str(), error.slot(),
                               static_cast<char*>(nullptr))
          : tk.gdk_pixbuf_save(image, path.c_str(), type.c_str(), error.slot(), option.key.c_str(),
                               option.value.c_str(), static_cast<char*>(nullptr));
  if (!saved) reason = error.message("the image library could not save it");
  return saved;
}

// The toolkit's file, written by name into the temporary file at fd.
bool saveInto(int fd, Pixbuf* image, const std::string& path, const ScaleJob& job,
              const SaveOption& option, std::string& reason) {
  if (!save(image, path, job.outputType, option, reason)) return false;
  // The toolkit reports success by its return value alone; the size seen through fd also catches a
  // save that left the temporary file empty.
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size == 0) {
    reason = "the image library wrote nothing";
    return false;
  }
  return true;
}

std::string sizeText(const Size& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

}  // namespace

float readNumber(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

Size fitSize(int sourceWidth, int sourceHeight, float boxWidth, float boxHeight) {
  // A square box ignores the proportions: a 400 x 200 source in a 100 x 100 box becomes 100 x 100.
  if (boxWidth == boxHeight) return {truncated(boxWidth, 0), truncated(boxHeight, 0)};
  // The smaller factor limits. For 400 x 300 in a 200 x 100 box, fx is 0.5 and fy about 0.333, so
  // the height is 100 and the width 133.3 + 1, cut to 134.
  const double fx = static_cast<float>(static_cast<double>(boxWidth) / sourceWidth);
  const double fy = static_cast<float>(static_cast<double>(boxHeight) / sourceHeight);
  if (fy >= fx) return {truncated(boxWidth, 0), truncated(sourceHeight * fx + 1, 0)};
  return {truncated(sourceWidth * fy + 1, 0), truncated(boxHeight, 0)};
}

int pngLevel(float quality) {
  const float rest = static_cast<float>(100.0 - quality);
  // Quality 85 leaves 15, and 1.5 is cut to level 1; quality 100 gives 0.
  return truncated(static_cast<double>(rest) / 10, -1);
}

SaveOption saveOptionFor(const std::string& outputType, const std::string& qualityArg, int level) {
  if (outputType == "png") return {"compression", std::to_string(level)};
  if (outputType == "jpeg") return {"quality", qualityArg};
  if (outputType == "tiff") return {"compression", qualityArg};
  if (outputType == "ico") return {"depth", qualityArg};
  return {};
}

std::string settingRefusal(const std::string& outputType, const std::string& qualityArg) {
  // Compares the text, not the number, so "24.0" and "024" are refused too.
  if (outputType == "ico" && qualityArg != "16" && qualityArg != "24" && qualityArg != "32")
    return "ICO depth must be 16, 24 or 32, not " + qualityArg;
  return "";
}

bool scaleAndSave(const ScaleJob& job, std::string& problem) {
  // Read before gtk_init sets the locale, so a decimal point is always ".".
  const float boxWidth = readNumber(job.widthArg);
  const float boxHeight = readNumber(job.heightArg);
  const float quality = readNumber(job.qualityArg);
  SaveOption option = saveOptionFor(job.outputType, job.qualityArg, pngLevel(quality));
  const Toolkit& tk = toolkit();
  tk.gtk_init(nullptr, nullptr);
  // A writer that takes no such option writes the file its own way, as it does a BMP.
  const bool optionTaken = option.key.empty() || writerTakesOption(job.outputType, option.key);
  // With the key emptied, save() takes its call without options; optionTaken still remembers the
  // refusal for the ICO step below.
  if (!optionTaken) option = {};

  std::string reason;
  // Runs before the toolkit opens the file, because the toolkit would decode a cut-off JPEG
  // without complaint.
  if (!sourceLoadable(job.inputPath, &reason)) {
    problem = "cannot read " + job.inputPath + ": " + reason;
    return false;
  }
  ToolkitError loadError;
  PixbufRef source(tk.gdk_pixbuf_new_from_file(job.inputPath.c_str(), loadError.slot()));
  if (!source.get()) {
    problem = "cannot read " + job.inputPath + ": " + loadError.message("not an image");
    return false;
  }
  const Size size = fitSize(tk.gdk_pixbuf_get_width(source.get()),
                            tk.gdk_pixbuf_get_height(source.get()), boxWidth, boxHeight);
  // Also stops unusable box numbers: a width of "abc" reads as 0, and with a height of 100 fitSize
  // returns 0 x 1.
  if (!sizeAllowed(size.width, size.height)) {
    problem = "cannot scale " + job.inputPath + " to " + sizeText(size) + " pixels";
    return false;
  }
  PixbufRef scaled(tk.gdk_pixbuf_scale_simple(source.get(), size.width, size.height, kInterpHyper));
  if (!scaled.get()) {
    problem = "cannot scale " + job.inputPath + " to " + sizeText(size) + " pixels: out of memory";
    return false;
  }
  // Checked before replaceFile is called, so a refused depth never reaches the output path.
  const std::string refusal = settingRefusal(job.outputType, job.qualityArg);
  if (!refusal.empty()) {
    problem = "cannot write " + job.outputPath + ": " + refusal;
    return false;
  }
  // An ICO writer with no depth stores a PNG in the icon, which the format wants with an
  // alpha channel: without one, readers refuse the icon, the image library's own included.
  if (job.outputType == "ico" && !optionTaken && tk.gdk_pixbuf_add_alpha) {
    // The first 0 means that no colour is turned transparent. The call returns a new image, so
    // scaled keeps the old one until reset; on null the image is saved as it is.
    Pixbuf* withAlpha = tk.gdk_pixbuf_add_alpha(scaled.get(), 0, 0, 0, 0);
    if (withAlpha) scaled.reset(withAlpha);
  }
  common::ReplaceOptions options;
  options.tempStem = ".vendril-";
  options.keepUnwritable = true;
  options.removeOnSignal = true;
  // saveInto fills this through the lambda; if it is still empty after a failure, the message
  // falls back on errno.
  reason.clear();
  const bool saved = common::replaceFile(
      job.outputPath,
      [&](int fd, const std::string& path) {
        return saveInto(fd, scaled.get(), path, job, option, reason);
      },
      options);
  if (!saved) {
    problem =
        "cannot write " + job.outputPath + ": " + (reason.empty() ? std::strerror(errno) : reason);
  }
  return saved;
}

}  // namespace scaler
