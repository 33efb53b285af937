// Reading image files: hostile files refused at once, JPEGs decoded no larger than
// needed yet turned upright like the toolkit's own loader turns them, and every format
// reduced to exactly the size asked for.
#include "service/core/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "service/core/render.h"
#include "tests/service/core_support.h"
#include "tests/support/temp_dir.h"

namespace {

using marvot::ImageSize;
using marvot::PixbufPtr;
using servicetest::near;
using servicetest::Rgb;
using servicetest::saveQuadrants;

// Steps by the picture's own channel count, so pictures with and without alpha both work; alpha
// itself is dropped. The result has the form 0xRRGGBB, comparable with the colour constants.
Rgb at(const GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return Rgb{p[0]} << 16 | Rgb{p[1]} << 8 | p[2];
}

// An Exif block holding only an orientation tag, written after the JPEG's start marker.
void tagOrientation(const std::string& path, int orientation, bool littleEndian) {
  // The lengths are given because the text holds zero bytes, at which a plain C string would end.
  // The first two letters name the byte order of what follows, and the last four bytes say that
  // the directory starts at offset 8, right behind this header.
  std::string tiff =
      littleEndian ? std::string("II\x2a\0\x08\0\0\0", 8) : std::string("MM\0\x2a\0\0\0\x08", 8);
  // Writes a number in the order the header announced: 0x0112 becomes 12 01 in little-endian and
  // 01 12 in big-endian. u32 is built from it, swapping the halves likewise.
  auto u16 = [&](unsigned v) {
    return littleEndian ? std::string{char(v & 0xff), char(v >> 8)}
                        : std::string{char(v >> 8), char(v & 0xff)};
  };
  auto u32 = [&](unsigned v) {
    return littleEndian ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
  };
  // A directory of one entry: the orientation tag, type 3 (a 16-bit number), one value. The value
  // sits in the first two bytes of a four-byte field, hence the zero after it; the last zero says
  // that no further directory follows.
  tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
  const std::string block = std::string("Exif\0\0", 6) + tiff;
  // The segment length is big-endian whatever order the Exif data uses, and counts its own two
  // bytes but not the marker. Here the block has 6 + 26 = 32 bytes, so the length is 34.
  const std::string marker =
      std::string("\xff\xe1") + char((block.size() + 2) >> 8) + char((block.size() + 2) & 0xff);
  std::string jpeg = testsupport::readFile(path);
  // Offset 2 is just behind the two-byte start marker, which must stay first in the file.
  jpeg.insert(2, marker + block);
  testsupport::writeFile(path, jpeg);
}

// Ignores the picture's own size that the loader passes in, so a test can ask for a size outright,
// even one of another shape.
marvot::NeededSize exactly(ImageSize size) {
  return [size](ImageSize) { return size; };
}

// The FIFO has no writer, so an ordinary open for reading would wait forever; the loader has to
// find out what the path is without that. The messages are compared whole, so each kind of path
// keeps its own reason.
TEST(ImageFile, RefusesWhatIsNoRegularFileAtOnce) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path, message;
  } cases[] = {
      {dir / "fifo", "cannot read image " + (dir / "fifo") + ": not a regular file"},
      {"/dev/null", "cannot read image /dev/null: not a regular file"},
      {dir.path(), "cannot read image " + dir.path() + ": it is a folder"},
      {dir / "missing.jpg",
       "cannot read image " + (dir / "missing.jpg") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(marvot::loadImage(c.path, error)) << c.path;
    EXPECT_EQ(error, c.message);
  }
}

// A header alone can claim any size; every mode meets the one limit, whatever size it
// needs, before anything is decoded.
TEST(ImageFile, RefusesPicturesTooLargeToHoldInEveryMode) {
  testsupport::TempDir dir;
  // The header promises 400 million pixels, about 1.2 GB in RGB, but three bytes follow. The
  // message must speak of the size, not of a file cut short.
  testsupport::writeFile(dir / "huge.ppm", "P6\n20000 20000\n255\n\x01\x02\x03");
  // A real 16x16 JPEG whose header is then made to claim 65000x65000, close to the 65535 that the
  // format's 16-bit fields allow. A JPEG can be decoded reduced, yet the limit must hold for the
  // claimed size.
  saveQuadrants(dir / "huge.jpg", "jpeg", 16, 16);
  servicetest::claimJpegSize(dir / "huge.jpg", 65000, 65000);
  const marvot::Geometry screen{1920, 1080, {{0, 0, 1920, 1080}}};
  for (const auto& [file, size] :
       {std::pair{"huge.ppm", "20000x20000"}, {"huge.jpg", "65000x65000"}})
    for (const marvot::Mode mode : {marvot::Mode::kScale, marvot::Mode::kStretch,
                                    marvot::Mode::kCenter, marvot::Mode::kTile}) {
      std::string error;
      EXPECT_FALSE(marvot::loadImage(dir / file, marvot::neededSize(mode, screen), error));
      EXPECT_EQ(error, "cannot read image " + (dir / file) + ": " + size + " pixels is too large")
          << file << " in mode " << static_cast<int>(mode);
    }
}

// One file to load: its format, how many decoders may share it, and how much of it is left. The
// cases with everything kept guard against a warning on a whole file.
struct CutCase {
  const char* type;
  int decoders;
  double kept;  // the part of the image data left
  bool warned;
};

// A file cut short shows the rows it holds, says so once (however many decoders read it,
// each to the end of the file), and the rows it lacks are no leftover memory.
// Half the processors decode, the other half shrink, and more than four bands gain nothing.
TEST(ImageFile, UrgentDecodersAreHalfTheProcessorsAndNoMoreThanFour) {
  // Halves round down, so 3 processors give 1 and 15 give 7, held at 4. There is a lower bound as
  // well: 0 and 1 both halve to 0 but still get one decoder.
  const struct {
    int processors, decoders;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {8, 4}, {15, 4}, {64, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(marvot::urgentDecodersFor(c.processors), c.decoders) << c.processors;
}

TEST(ImageFile, AFileCutShortShowsWhatItHoldsWithOneWarning) {
  testsupport::TempDir dir;
  const CutCase cases[] = {
      {"jpeg", 1, 0.6, true}, {"jpeg", 4, 0.6, true}, {"jpeg", 4, 1, false},
      {"png", 1, 0.6, true},  {"png", 1, 1, false},
  };
  const int width = 128, height = 512;  // four bands of 128 rows for four decoders
  for (const CutCase& c : cases) {
    const std::string path = dir / (std::string("cut.") + c.type);
    saveQuadrants(path, c.type, width, height);
    servicetest::cutImageData(path, c.kept);
    marvot::LoadOptions options;
    options.decoders = c.decoders;
    std::string error;
    // An empty NeededSize asks for no reduction, so the result must have the full 128x512 even
    // where rows are missing.
    const PixbufPtr image = marvot::loadImage(path, marvot::NeededSize(), error, options);
    const std::string what = std::string(c.type) + " on " + std::to_string(c.decoders) +
                             " decoders, " + std::to_string(c.kept) + " kept";
    ASSERT_TRUE(image) << what << ": " << error;
    // Here error is filled although a picture came back, so a caller must judge failure by the
    // null picture and not by the text. Comparing the whole string also catches a warning added
    // once per decoder.
    EXPECT_EQ(error,
              c.warned ? "warning: image " + path + " ends early, shown as far as it was read" : "")
        << what;
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), width) << what;
    ASSERT_EQ(gdk_pixbuf_get_height(image.get()), height) << what;
    // The top half, red and green, lies wholly in the first 60 % of the file.
    for (const int y : {8, height / 4, height / 2 - 24}) {
      EXPECT_TRUE(near(at(image.get(), width / 4, y), servicetest::kRed, 24))
          << what << " row " << y;
      EXPECT_TRUE(near(at(image.get(), 3 * width / 4, y), servicetest::kGreen, 24))
          << what << " row " << y;
    }
    // A point in the blue quadrant on the very last row. A whole file must show blue there, and a
    // cut PNG must show exact black. For a cut JPEG nothing is asserted about this row.
    const Rgb last = at(image.get(), width / 4, height - 1);
    if (!c.warned) {
      EXPECT_TRUE(near(last, servicetest::kBlue, 24)) << what;
    } else if (std::string(c.type) == "png") {
      EXPECT_EQ(last, servicetest::kBlack) << what;
    }
  }
}

// Bytes after the last chunk are no sign of a file cut short.
TEST(ImageFile, PngWithBytesAfterItsEndIsWhole) {
  testsupport::TempDir dir;
  const std::string path = dir / "tail.png";
  saveQuadrants(path, "png", 32, 32);
  testsupport::writeFile(path, testsupport::readFile(path) + "trailing bytes");
  std::string error;
  // A file taken for cut short would still give a picture, so the empty error below is what shows
  // that it counts as whole.
  EXPECT_TRUE(marvot::loadImage(path, error));
  EXPECT_EQ(error, "");
}

TEST(ImageFile, JpegTurnsUprightAsTheToolkitDoes) {
  testsupport::TempDir dir;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string path = dir / ("o" + std::to_string(orientation) + ".jpg");
    saveQuadrants(path, "jpeg", 64, 32);
    // Even orientations are written little-endian and odd ones big-endian, so the eight turns
    // cover both byte orders.
    tagOrientation(path, orientation, orientation % 2 == 0);
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    ASSERT_TRUE(loaded);
    // The toolkit's call returns a picture with a reference of its own, so the one loaded from the
    // file is released separately.
    const PixbufPtr expected(gdk_pixbuf_apply_embedded_orientation(loaded));
    g_object_unref(loaded);
    std::string error;
    const PixbufPtr image = marvot::loadImage(path, error);
    ASSERT_TRUE(image) << error;
    const int width = gdk_pixbuf_get_width(expected.get());
    const int height = gdk_pixbuf_get_height(expected.get());
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), width) << orientation;
    ASSERT_EQ(gdk_pixbuf_get_height(image.get()), height) << orientation;
    // At full size each pixel must equal the toolkit's exactly, with no tolerance: turning moves
    // pixels and must not change them.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(at(image.get(), x, y), at(expected.get(), x, y))
            << "orientation " << orientation << " at " << x << "," << y;
    // Reduced, the quarter turns ask for the turned size and still get the quadrants right.
    const bool turned = orientation >= 5;
    // Sizes are asked for as the upright picture has them. The file is 64x32, so orientations 1 to
    // 4 ask for 24x12, three eighths of it, and 5 to 8, which stand 32x64, ask for 12x24. A loader
    // that compared with the unturned size would get the shape wrong.
    const ImageSize half = turned ? ImageSize{12, 24} : ImageSize{24, 12};
    const PixbufPtr small = marvot::loadImage(path, exactly(half), error);
    ASSERT_TRUE(small) << error;
    ASSERT_EQ(gdk_pixbuf_get_width(small.get()), half.width);
    ASSERT_EQ(gdk_pixbuf_get_height(small.get()), half.height);
    // Looks at the middle of each quadrant, away from the borders where reducing mixes colours.
    // For an upright picture of 32x64 the first point is (8,16), and (3,6) in the reduced 12x24.
    for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
      const Rgb want = at(expected.get(), int(fx * width), int(fy * height));
      EXPECT_TRUE(near(at(small.get(), int(fx * half.width), int(fy * half.height)), want, 24))
          << "orientation " << orientation << " at " << fx << "," << fy;
    }
  }
}

// The source is 400x200, and it is reduced when the needed size fits within it both ways. A need
// of 100x300 is taller than the picture, so the whole 400x200 comes back, as it does for 800x400
// and for 0x0.
TEST(ImageFile, ReducesToExactlyTheSizeNeededAndNeverEnlarges) {
  testsupport::TempDir dir;
  const struct {
    ImageSize needed, result;
  } cases[] = {
      {{100, 50}, {100, 50}},  // a quarter: decoded at 1/4
      {{150, 75}, {150, 75}},  // decoded at 1/2, then averaged
      {{399, 1}, {399, 1}},    // any shape: Stretch asks for the screen
      {{400, 200}, {400, 200}}, {{800, 400}, {400, 200}},
      {{100, 300}, {400, 200}}, {{0, 0}, {400, 200}},
  };
  for (const char* type : {"jpeg", "png"}) {
    const std::string path = dir / (std::string("quadrants.") + type);
    saveQuadrants(path, type, 400, 200);
    for (const auto& c : cases) {
      std::string error;
      const PixbufPtr image = marvot::loadImage(path, exactly(c.needed), error);
      ASSERT_TRUE(image) << error;
      const std::string what = std::string(type) + " needing " + std::to_string(c.needed.width) +
                               "x" + std::to_string(c.needed.height);
      ASSERT_EQ(gdk_pixbuf_get_width(image.get()), c.result.width) << what;
      ASSERT_EQ(gdk_pixbuf_get_height(image.get()), c.result.height) << what;
      // A result one row high has no upper and lower half to tell apart: h / 4 and 3 * h / 4 are
      // both 0. Its size has been checked by then.
      if (c.result.height < 4) continue;
      const int w = c.result.width, h = c.result.height;
      // PNG loses nothing, and averaging pixels of one colour gives that colour, so it must match
      // exactly. JPEG gets some room.
      const int tolerance = std::string(type) == "png" ? 0 : 24;
      EXPECT_TRUE(near(at(image.get(), w / 4, h / 4), servicetest::kRed, tolerance)) << what;
      EXPECT_TRUE(near(at(image.get(), 3 * w / 4, h / 4), servicetest::kGreen, tolerance)) << what;
      EXPECT_TRUE(near(at(image.get(), w / 4, 3 * h / 4), servicetest::kBlue, tolerance)) << what;
      EXPECT_TRUE(near(at(image.get(), 3 * w / 4, 3 * h / 4), servicetest::kWhite, tolerance))
          << what;
    }
  }
}

// Quadrants in the text formats, which the toolkit's loaders decode only once the whole file
// is in: the picture they hand over is already final.
std::string svgQuadrants(int width, int height) {
  // Each rectangle is half the picture wide and high in pixels, while its place is given in
  // percent. For 64x32 that is 32x16, and 50% falls on 32 and 16, so the four meet without a gap;
  // this needs even sizes.
  const std::string w = std::to_string(width / 2), h = std::to_string(height / 2);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\">\n";
  const struct {
    const char *x, *y, *fill;
  } rects[] = {{"0", "0", "#ff0000"},
               {"50%", "0", "#00ff00"},
               {"0", "50%", "#0000ff"},
               {"50%", "50%", "#ffffff"}};
  for (const auto& r : rects)
    svg += std::string("<rect x=\"") + r.x + "\" y=\"" + r.y + "\" width=\"" + w + "\" height=\"" +
           h + "\" fill=\"" + r.fill + "\"/>\n";
  return svg + "</svg>\n";
}

std::string xpmQuadrants(int width, int height) {
  // The first string gives the width, the height, 4 colours and 1 character per pixel; each colour
  // then gets its letter. The rows below must use these letters and have exactly width characters.
  std::string xpm =
      "/* XPM */\nstatic char *q[] = {\n\"" + std::to_string(width) + " " + std::to_string(height) +
      " 4 1\",\n\"r c #FF0000\",\n\"g c #00FF00\",\n\"b c #0000FF\",\n\"w c #FFFFFF\",\n";
  for (int y = 0; y < height; ++y) {
    xpm += "\"";
    for (int x = 0; x < width; ++x)
      xpm += y < height / 2 ? (x < width / 2 ? 'r' : 'g') : (x < width / 2 ? 'b' : 'w');
    // Rows are separated by commas, and the last one closes the array instead.
    xpm += y + 1 < height ? "\",\n" : "\"};\n";
  }
  return xpm;
}

// Every format the editor offers is shown as the editor previews it, never black.
TEST(ImageFile, EveryFormatTheEditorOffersShowsItsPixels) {
  testsupport::TempDir dir;
  constexpr int kWidth = 64, kHeight = 32;
  testsupport::writeFile(dir / "quadrants.svg", svgQuadrants(kWidth, kHeight));
  testsupport::writeFile(dir / "quadrants.xpm", xpmQuadrants(kWidth, kHeight));
  for (const char* type : {"bmp", "tiff", "ico"})
    saveQuadrants(dir / (std::string("quadrants.") + type), type, kWidth, kHeight);
  for (const char* type : {"svg", "xpm", "bmp", "tiff", "ico"}) {
    const std::string path = dir / (std::string("quadrants.") + type);
    std::string error;
    const PixbufPtr image = marvot::loadImage(path, error);
    ASSERT_TRUE(image) << type << ": " << error;
    // The picture alone does not settle it, since a file read in part also gives one, with a
    // warning in error.
    EXPECT_EQ(error, "") << type;
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), kWidth) << type;
    ASSERT_EQ(gdk_pixbuf_get_height(image.get()), kHeight) << type;
    const struct {
      int x, y;
      Rgb colour;
    } spots[] = {{kWidth / 4, kHeight / 4, servicetest::kRed},
                 {3 * kWidth / 4, kHeight / 4, servicetest::kGreen},
                 {kWidth / 4, 3 * kHeight / 4, servicetest::kBlue},
                 {3 * kWidth / 4, 3 * kHeight / 4, servicetest::kWhite}};
    // These formats are compared without tolerance, at the middle of each quadrant: (16,8),
    // (48,8), (16,24) and (48,24). Four different colours also reveal a picture that is mirrored
    // or has its channels swapped.
    for (const auto& spot : spots)
      EXPECT_EQ(at(image.get(), spot.x, spot.y), spot.colour)
          << type << " at " << spot.x << "," << spot.y;
  }
}

}  // namespace
