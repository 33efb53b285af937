#include "scaler/conversion.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "scaler/atomic_save.h"
#include "scaler/libraries.h"
#include "scaler/source_check.h"

namespace scaler {
namespace {

// Not finite or beyond a 32-bit int counts as 0, a size that cannot be made.
int truncated(double value, int fallback) {
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return fallback;
  return static_cast<int>(value);
}

// Owns one toolkit image and releases it once.
class PixbufRef {
 public:
  explicit PixbufRef(Pixbuf* pixbuf) : pixbuf_(pixbuf) {}
  PixbufRef(const PixbufRef&) = delete;
  PixbufRef& operator=(const PixbufRef&) = delete;
  ~PixbufRef() {
    if (pixbuf_) toolkit().g_object_unref(pixbuf_);
  }
  Pixbuf* get() const { return pixbuf_; }

 private:
  Pixbuf* pixbuf_;
};

bool save(Pixbuf* image, const std::string& path, const std::string& type,
          const SaveOption& option) {
  const Toolkit& tk = toolkit();
  if (option.key.empty()) {
    return tk.gdk_pixbuf_save(image, path.c_str(), type.c_str(), nullptr,
                              static_cast<char*>(nullptr));
  }
  return tk.gdk_pixbuf_save(image, path.c_str(), type.c_str(), nullptr, option.key.c_str(),
                            option.value.c_str(), static_cast<char*>(nullptr));
}

}  // namespace

float readNumber(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

Size fitSize(int sourceWidth, int sourceHeight, float boxWidth, float boxHeight) {
  if (boxWidth == boxHeight) return {truncated(boxWidth, 0), truncated(boxHeight, 0)};
  const double fx = static_cast<float>(static_cast<double>(boxWidth) / sourceWidth);
  const double fy = static_cast<float>(static_cast<double>(boxHeight) / sourceHeight);
  if (fy >= fx) return {truncated(boxWidth, 0), truncated(sourceHeight * fx + 1, 0)};
  return {truncated(sourceWidth * fy + 1, 0), truncated(boxHeight, 0)};
}

int pngLevel(float quality) {
  const float rest = static_cast<float>(100.0 - quality);
  return truncated(static_cast<double>(rest) / 10, -1);
}

SaveOption saveOptionFor(const std::string& outputType, const std::string& qualityArg, int level) {
  if (outputType == "png") return {"compression", std::to_string(level)};
  if (outputType == "jpeg") return {"quality", qualityArg};
  if (outputType == "tiff") return {"compression", qualityArg};
  if (outputType == "ico") return {"depth", qualityArg};
  return {};
}

bool scaleAndSave(const ScaleJob& job) {
  // Read before gtk_init sets the locale, so a decimal point is always ".".
  const float boxWidth = readNumber(job.widthArg);
  const float boxHeight = readNumber(job.heightArg);
  const float quality = readNumber(job.qualityArg);
  const SaveOption option = saveOptionFor(job.outputType, job.qualityArg, pngLevel(quality));
  const Toolkit& tk = toolkit();
  tk.gtk_init(nullptr, nullptr);

  if (!sourceLoadable(job.inputPath)) return false;
  PixbufRef source(tk.gdk_pixbuf_new_from_file(job.inputPath.c_str(), nullptr));
  if (!source.get()) return false;
  const Size size = fitSize(tk.gdk_pixbuf_get_width(source.get()),
                            tk.gdk_pixbuf_get_height(source.get()), boxWidth, boxHeight);
  if (!sizeAllowed(size.width, size.height)) return false;
  PixbufRef scaled(tk.gdk_pixbuf_scale_simple(source.get(), size.width, size.height, kInterpHyper));
  if (!scaled.get()) return false;
  return replaceFile(job.outputPath, [&](const std::string& path) {
    return save(scaled.get(), path, job.outputType, option);
  });
}

}  // namespace scaler
