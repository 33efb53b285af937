#include "service/core/jpeg_image.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

// After <cstdio>: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "service/core/band_progress.h"
#include "service/core/decode_scale.h"
#include "service/core/shrink.h"

namespace marvot {
namespace {

constexpr size_t kReadBytes = 1 << 16;
constexpr int kBandRows = ShrinkerThread::kBandRows;
constexpr int kExifOrientation = 0x0112;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps
// back into the step that called libjpeg, and the caller's destructors clean up.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void errorExit(j_common_ptr info) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (a truncated file, a corrupt row) leave a picture worth showing, as the
// toolkit's loader does; the source itself notes a file cut short, to be said once.
void ignoreMessage(j_common_ptr) {}

// Reads the descriptor directly: the file was opened without blocking, and a stdio
// stream would only add a second buffer. At an offset of its own, so that decoders of
// several bands can share the descriptor.
struct FdSource {
  jpeg_source_mgr pub;
  int fd = -1;
  off_t offset = 0;
  bool ended = false;  // the file ended (or could not be read) before the decoder was done
  unsigned char buffer[kReadBytes];
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
  FdSource* source = reinterpret_cast<FdSource*>(info->src);
  ssize_t count;
  do count = pread(source->fd, source->buffer, kReadBytes, source->offset);
  while (count < 0 && errno == EINTR);
  if (count > 0) source->offset += count;
  if (count <= 0) {
    // Ending the data with an end-of-image marker shows what was there.
    source->ended = true;
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = static_cast<size_t>(count);
  return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
  FdSource* source = reinterpret_cast<FdSource*>(info->src);
  while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    fillInput(info);
  }
  if (count > 0) {
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
  }
}

struct Decoding {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  FdSource source;
  bool created = false;
  ~Decoding() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The steps that call libjpeg hold nothing with a destructor, so that an error's jump
// out of them skips none.
bool readHeader(Decoding& d, int fd) {
  d.info.err = jpeg_std_error(&d.errors.pub);
  d.errors.pub.error_exit = errorExit;
  d.errors.pub.output_message = ignoreMessage;
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.info);
  d.created = true;
  d.source.fd = fd;
  d.source.pub.init_source = initSource;
  d.source.pub.fill_input_buffer = fillInput;
  d.source.pub.skip_input_data = skipInput;
  d.source.pub.resync_to_restart = jpeg_resync_to_restart;
  d.source.pub.term_source = termSource;
  d.source.pub.next_input_byte = nullptr;
  d.source.pub.bytes_in_buffer = 0;
  d.info.src = &d.source.pub;
  jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&d.info, TRUE);
  return true;
}

// averaged: the rows will be averaged down afterwards, which hides what the faster
// inverse transform and the plain chroma upsampling give up (decoding 8 % faster).
bool startDecoding(Decoding& d, int eighths, bool averaged) {
  if (setjmp(d.errors.jump)) return false;
  d.info.scale_num = static_cast<unsigned>(eighths);
  d.info.scale_denom = 8;
  d.info.out_color_space = JCS_RGB;
  if (averaged) {
    d.info.dct_method = JDCT_IFAST;
    d.info.do_fancy_upsampling = FALSE;
  }
  jpeg_start_decompress(&d.info);
  return d.info.output_components == 3;
}

// Skips to output row first, decoding the rows above only as far as finding where they end.
bool skipTo(Decoding& d, int first) {
  if (setjmp(d.errors.jump)) return false;
  if (first > 0) jpeg_skip_scanlines(&d.info, static_cast<JDIMENSION>(first));
  return true;
}

// Rows up to end go straight into direct, or band by band to shrinker; made hears of
// those that went into direct.
bool readRows(Decoding& d, int end, GdkPixbuf* direct, ShrinkerThread* shrinker,
              const std::function<void(int rows)>& made) {
  if (setjmp(d.errors.jump)) return false;
  const size_t rowBytes = static_cast<size_t>(d.info.output_width) * 3;
  const JDIMENSION last = static_cast<JDIMENSION>(end);
  while (d.info.output_scanline < last) {
    JSAMPROW rows[kBandRows];
    unsigned char* band = shrinker ? shrinker->nextBand() : nullptr;
    for (int i = 0; i < kBandRows; ++i)
      rows[i] = direct ? gdk_pixbuf_get_pixels(direct) +
                             static_cast<size_t>(std::min(d.info.output_scanline + i, last - 1)) *
                                 gdk_pixbuf_get_rowstride(direct)
                       : band + i * rowBytes;
    // A band is filled whole where the image allows, so the shrinking thread wakes
    // seldom.
    JDIMENSION count = 0;
    while (count < kBandRows && d.info.output_scanline < last)
      count += jpeg_read_scanlines(
          &d.info, rows + count,
          std::min<JDIMENSION>(kBandRows - count, last - d.info.output_scanline));
    if (shrinker) shrinker->submit(static_cast<int>(count));
    if (direct && made) made(static_cast<int>(d.info.output_scanline));
  }
  return true;
}

unsigned readU16(const unsigned char* p, bool little) {
  return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

unsigned long readU32(const unsigned char* p, bool little) {
  return little ? readU16(p, true) | static_cast<unsigned long>(readU16(p + 2, true)) << 16
                : static_cast<unsigned long>(readU16(p, false)) << 16 | readU16(p + 2, false);
}

// The orientation tag of an Exif block's first image directory, 1 (upright) when absent.
int exifOrientation(const unsigned char* tiff, size_t length) {
  if (length < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  if (readU16(tiff + 2, little) != 42) return 1;
  const unsigned long directory = readU32(tiff + 4, little);
  if (directory > length - 2) return 1;
  const unsigned entries = readU16(tiff + directory, little);
  for (unsigned i = 0; i < entries; ++i) {
    const unsigned long entry = directory + 2 + 12ul * i;
    if (entry + 12 > length) break;
    if (readU16(tiff + entry, little) != kExifOrientation) continue;
    const unsigned value = readU16(tiff + entry + 8, little);
    return readU16(tiff + entry + 2, little) == 3 && value >= 1 && value <= 8
               ? static_cast<int>(value)
               : 1;
  }
  return 1;
}

int orientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0)
      return exifOrientation(marker->data + 6, marker->data_length - 6);
  return 1;
}

// Sets the orientation as the toolkit's own loader does, so that one function turns
// every format upright the same way.
PixbufPtr upright(PixbufPtr image, int orientation) {
  if (orientation == 1) return image;
  gdk_pixbuf_set_option(image.get(), "orientation", std::to_string(orientation).c_str());
  PixbufPtr turned(gdk_pixbuf_apply_embedded_orientation(image.get()));
  return turned;
}

// The options' view when the picture can be decoded into it as it is.
GdkPixbuf* viewFor(const LoadOptions& options, ImageSize natural, int orientation, ImageSize size) {
  if (!options.view || orientation != 1) return nullptr;
  GdkPixbuf* view = options.view(natural);
  const bool fits = view && gdk_pixbuf_get_width(view) == size.width &&
                    gdk_pixbuf_get_height(view) == size.height &&
                    gdk_pixbuf_get_n_channels(view) == 3 && !gdk_pixbuf_get_has_alpha(view);
  return fits ? view : nullptr;
}

// Each decoder must read the file from its start up to its band, finding where the rows
// above end, so a band is worth a decoder only when it is tall: then the last band, which
// takes longest, still ends well before one decoder alone would.
constexpr int kMinBandRows = 64;

// Band i takes half the rows of band i - 1: each decoder reads the file up to its band's
// end, so a lower band costs more reading and must decode fewer rows for all of them to end
// together. Halving fits the even split of reading and decoding that a photo at half size
// shows; the last band then ends far sooner than with even shares.
int bandWeight(int band, int bands) { return 1 << (bands - 1 - band); }

// How many bands the decoded rows are split into. A progressive file keeps every row's
// data until its last scan, so it has one; so has a band too short to hold several rows
// of the target it is shrunk to, which keeps each seam between two bands.
int bandCount(const jpeg_decompress_struct& info, int decoders, int targetHeight) {
  if (decoders <= 1 || jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info))) return 1;
  const int height = static_cast<int>(info.output_height);
  const int perTargetRow = height / std::max(1, targetHeight) + 1;
  const int minRows = std::max(kMinBandRows, 4 * perTargetRow);
  // The last band is the smallest: 1 of 2^bands - 1 shares.
  int bands = 1;
  while (bands < decoders && height / ((1 << (bands + 1)) - 1) >= minRows) ++bands;
  return bands;
}

// The height of the smallest block libjpeg decodes at the chosen scale.
int minScaledBlock(const jpeg_decompress_struct& info) {
#if JPEG_LIB_VERSION >= 70
  return info.min_DCT_v_scaled_size;
#else
  return info.min_DCT_scaled_size;
#endif
}

// The first output row of each band, on whole rows of coded blocks so that no decoder
// undoes the block rows it skips.
std::vector<int> bandStarts(const jpeg_decompress_struct& info, int bands) {
  const int step = info.max_v_samp_factor * minScaledBlock(info);
  const long long height = static_cast<long long>(info.output_height);
  const long long total = (1LL << bands) - 1;
  std::vector<int> starts;
  long long before = 0;
  for (int band = 0; band < bands; ++band) {
    starts.push_back(static_cast<int>(height * before / total / step * step));
    before += bandWeight(band, bands);
  }
  return starts;
}

// A band of the decoded rows, [first, end), with the decoder and shrinker of its own.
struct Band {
  int first = 0, end = 0;
  std::unique_ptr<Decoding> decoding;
  std::unique_ptr<ShrinkerThread> shrinker;
  bool failed = false;
};

// A band below the first: a decoder of its own, set up like the first one.
void decodeBand(Band& band, int fd, int eighths, bool averaged, GdkPixbuf* direct,
                BandProgress& progress, int index) {
  Decoding& d = *band.decoding;
  band.failed = !readHeader(d, fd) || !startDecoding(d, eighths, averaged) ||
                !skipTo(d, band.first) ||
                !readRows(d, band.end, direct, band.shrinker.get(),
                          [&](int rows) { progress.madeRows(index, rows, rows >= band.end); });
}

// Decodes d's rows into target, shrunk on the way when reduce, in as many bands at once as
// decoders and the picture allow; rowsDone hears of target rows final from the top.
// cutShort tells whether any decoder came to the file's end early: the decoder of every
// band past the cut does, yet the file is cut short once.
bool decodeBands(Decoding& d, int fd, int eighths, bool averaged, bool reduce, GdkPixbuf* target,
                 int decoders, const RowsDone& rowsDone, bool& cutShort, std::string& reason) {
  const int width = static_cast<int>(d.info.output_width);
  const int height = static_cast<int>(d.info.output_height);
  const int count = bandCount(d.info, decoders, reduce ? gdk_pixbuf_get_height(target) : height);
  const std::vector<int> starts = bandStarts(d.info, count);
  std::vector<Band> bands(count);
  for (int i = 0; i < count; ++i) {
    bands[i].first = starts[i];
    bands[i].end = i + 1 < count ? starts[i + 1] : height;
    if (i > 0) bands[i].decoding = std::make_unique<Decoding>();
  }
  std::vector<Shrinker*> shrinkers;
  if (reduce)
    for (int i = 0; i < count; ++i) {
      bands[i].shrinker =
          std::make_unique<ShrinkerThread>(width, height, target, bands[i].first, bands[i].end);
      shrinkers.push_back(&bands[i].shrinker->shrinker());
    }
  BandProgress progress(starts, shrinkers, rowsDone);
  for (int i = 0; reduce && i < count; ++i)
    bands[i].shrinker->listen([&progress, i] { progress.shrunk(i); });
  GdkPixbuf* direct = reduce ? nullptr : target;
  std::vector<std::thread> threads;
  std::vector<int> leftOver;  // bands no thread could be started for
  for (int i = 1; i < count; ++i) {
    try {
      threads.emplace_back(decodeBand, std::ref(bands[i]), fd, eighths, averaged, direct,
                           std::ref(progress), i);
    } catch (const std::system_error&) {
      leftOver.push_back(i);
    }
  }
  bands[0].failed = !readRows(d, bands[0].end, direct, bands[0].shrinker.get(),
                              [&](int rows) { progress.madeRows(0, rows, rows >= bands[0].end); });
  for (int i : leftOver) decodeBand(bands[i], fd, eighths, averaged, direct, progress, i);
  for (std::thread& thread : threads) thread.join();
  for (Band& band : bands)
    if (band.shrinker) band.shrinker->finish();
  cutShort = false;
  for (const Band& band : bands) {
    const Decoding& decoding = band.decoding ? *band.decoding : d;
    if (band.failed) {
      reason = decoding.errors.message[0] ? decoding.errors.message : "cannot decode";
      return false;
    }
    cutShort = cutShort || decoding.source.ended;
  }
  return true;
}

}  // namespace

bool looksLikeJpeg(const unsigned char* bytes, size_t length) {
  return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

JpegOutcome decodeJpeg(int fd, const NeededSize& needed, const LoadOptions& options,
                       PixbufPtr& image, std::string& reason) {
  Decoding d;
  if (!readHeader(d, fd)) {
    reason = d.errors.message;
    return JpegOutcome::kFailed;
  }
  // libjpeg turns neither into RGB; the toolkit's loader does.
  if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
    return JpegOutcome::kNotHandled;
  const int orientation = orientationOf(d.info);
  const bool turned = orientation >= 5;  // a quarter turn swaps the sides
  const ImageSize stored{static_cast<int>(d.info.image_width),
                         static_cast<int>(d.info.image_height)};
  // Before the size needed is asked: a picture decoded at 1/8 would pass a check of the
  // decoded size, and a header alone, with no rows behind it, would show as grey.
  reason = sizeRefusal(stored);
  if (!reason.empty()) return JpegOutcome::kFailed;
  const ImageSize natural = turned ? ImageSize{stored.height, stored.width} : stored;
  ImageSize wanted = needed ? needed(natural) : natural;
  if (turned) wanted = {wanted.height, wanted.width};
  const bool shrink = wanted.width > 0 && wanted.height > 0 && wanted.width <= stored.width &&
                      wanted.height <= stored.height &&
                      (wanted.width < stored.width || wanted.height < stored.height);
  int eighths = shrink ? decodeEighths(stored, wanted) : 8;
  if (shrink && options.eighths > 0 && options.eighths <= 8 &&
      scaledSide(stored.width, options.eighths) >= wanted.width &&
      scaledSide(stored.height, options.eighths) >= wanted.height)
    eighths = options.eighths;
  const bool averaged = shrink && (wanted.width < scaledSide(stored.width, eighths) ||
                                   wanted.height < scaledSide(stored.height, eighths));
  if (!startDecoding(d, eighths, averaged)) {
    reason = d.errors.message[0] ? d.errors.message : "unsupported colour format";
    return JpegOutcome::kFailed;
  }
  const int width = static_cast<int>(d.info.output_width);
  const int height = static_cast<int>(d.info.output_height);
  const bool reduce = shrink && (wanted.width < width || wanted.height < height);
  const ImageSize result = reduce ? wanted : ImageSize{width, height};
  GdkPixbuf* view = viewFor(options, natural, orientation, result);
  PixbufPtr decoded(
      view ? GDK_PIXBUF(g_object_ref(view))
           : gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, result.width, result.height));
  if (!decoded) {
    reason = "not enough memory";
    return JpegOutcome::kFailed;
  }
  bool cutShort = false;
  if (!decodeBands(d, fd, eighths, averaged, reduce, decoded.get(), options.decoders,
                   view ? options.rowsDone : RowsDone(), cutShort, reason))
    return JpegOutcome::kFailed;
  image = upright(std::move(decoded), orientation);
  if (!image) {
    reason = "not enough memory";
    return JpegOutcome::kFailed;
  }
  return cutShort ? JpegOutcome::kCutShort : JpegOutcome::kDecoded;
}

}  // namespace marvot
