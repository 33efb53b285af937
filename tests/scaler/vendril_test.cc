// The real vendril, run as a child: its texts to the byte, its conversions
// checked by the written files' own headers, and what it does when things fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scaler/command_line.h"
#include "tests/scaler/vendril_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace scalertest {
namespace {

using scaler::kExitCommandLineFault;
using scaler::kExitDone;
using scaler::kExitFailed;
using testsupport::folderEntries;
using testsupport::TempDir;

// Ends in one newline. Vendril prints another after it, which is why the tests expect kUsage +
// "\n".
const std::string kUsage =
    "\n"
    "vendril image resizer/converter - version " VENDRIL_VERSION
    ", image work by GDK-Pixbuf\n"
    "\n"
    "Input formats supported: pnm, pbm, pgm, ppm, tga, xpm, tiff, pcx, gif,\n"
    "xbm, wmf, icns, bmp, png, jpg and ico.\n"
    "\n"
    "Output formats supported: png, jpg, bmp, tiff and ico.\n"
    "\n"
    "Input parameters: -i oldfilename -o newfilename width height quality/compression/depth\n"
    "\n"
    "Example: vendril -i old.png -o new.png 128 128 9\n"
    "\n"
    "Quality/compression/depth settings:\n"
    "\n"
    "\tbmp (N/A):               0 - 100\n"
    "\tjpeg (quality):          0 - 100\n"
    "\tpng (compression):       0 - 9\n"
    "\ttiff (compression type): 1 - 8\n"
    "\tico (depth):             16, 24 or 32\n"
    "\n";

// The report repeats the arguments as typed, not the size that was made: a 200 x 120 source in a
// 100 x 60 box is reported as 100 x 60 though the file is 100 x 61.
std::string created(const std::string& out, const std::string& in, const std::string& w,
                    const std::string& h, const std::string& q) {
  return "File " + out + " created.\nOriginal image: " + in + "\nNew dimensions (w x h): " + w +
         " x " + h + "\nQuality of new image: " + q + "\n";
}

// This line belongs to standard output; the reason for the failure goes to standard error and is
// checked by expectReason.
std::string notCreated(const std::string& out) {
  return "OOPS.. something terrible happened and " + out + " was not created.\n";
}

// One line on standard error: exact where vendril gives its own reason, else
// beginning with what failed, the library's own reason after it.
void expectReason(const Result& result, const std::string& line) {
  const std::string& errors = result.errors;
  // The first newline must be the last byte, so there is exactly one line. With no errors at all
  // both sides wrap to the same value and this check passes; the comparisons below catch that
  // case.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  // A trailing space in line is what selects the looser check, so a reason that is meant to match
  // exactly must not end in one. An empty line is not allowed, as back() needs a character.
  if (line.back() != ' ') {
    EXPECT_EQ(errors, line + "\n");
  } else {
    EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
    // The 1 is the closing newline: at least one character of the library's reason must stand
    // before it.
    EXPECT_GT(errors.size(), line.size() + 1) << errors;
  }
}

// Called without arguments, vendril treats the usage text as the result asked for and reports
// success, unlike the faults in the next test, which print the same text.
TEST(VendrilTest, NoArgumentsPrintTheUsageText) {
  const Result result = runVendril({});
  EXPECT_EQ(result.output, kUsage + "\n");
  EXPECT_EQ(result.status, kExitDone);
}

// The checks go by argument count, existence and name ending, before any content is read: a.png is
// empty, yet with it as input the complaint is about the gif output. The first row lacks the
// quality, so its paths do not matter.
TEST(VendrilTest, EachCheckMessageByteForByte) {
  TempDir dir;
  testsupport::writeFile(dir / "a.png", "");
  testsupport::writeFile(dir / "notes.txt", "");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-i", "a.png", "-o", "b.png", "10", "10"}, "\nERROR: Check input arguments!\n"},
      {{"-i", dir / "none.png", "-o", dir / "b.png", "1", "2", "3"},
       "\nERROR: Input image (" + dir / "none.png" + ") does not exit!\n"},
      {{"-i", dir / "notes.txt", "-o", dir / "b.png", "1", "2", "3"},
       "\nVendril cannot handle the txt input format.\n"},
      {{"-i", dir / "a.png", "-o", dir / "b.gif", "1", "2", "3"},
       "Vendril cannot handle the gif output format."},
  };
  for (const auto& c : cases) {
    const Result result = runVendril(c.args);
    // The message is followed by a newline of its own, so those that already end in one leave a
    // blank line before the usage text, which begins with a newline itself.
    EXPECT_EQ(result.output, c.message + "\n" + kUsage + "\n");
    EXPECT_EQ(result.status, kExitCommandLineFault) << c.message;
  }
  // A refused command line must not leave an output file or a temporary one.
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a.png", "notes.txt"}));
}

// Every conversion needs the toolkit, and the toolkit needs a display.
class VendrilConversionTest : public ::testing::Test {
 protected:
  // The 5:3 shape of this source is what the expected sizes in the tests below are worked out
  // from.
  void SetUp() override { writePpm(dir_ / "in.ppm", 200, 120); }

  Result convert(const std::string& in, const std::string& out, const std::string& w,
                 const std::string& h, const std::string& q) {
    return runVendril({"-i", in, "-o", out, w, h, q});
  }

  // A member, so that the display is up before SetUp and stays until the test's last vendril has
  // ended.
  testsupport::VirtualDisplay display_;
  TempDir dir_;
};

// Sizes follow from the 200 x 120 source: in 60 x 100 the height is 60 * 120 / 200 = 36, plus one;
// in 400 x 100 the width is 100 * 200 / 120 = 166.67, so 167. The square icon box gives exactly 32
// x 32.
TEST_F(VendrilConversionTest, WritesEachFormatWithItsOwnHeader) {
  const struct {
    const char* name;
    const char* w;
    const char* h;
    const char* q;
    FileHeader header;
  } cases[] = {
      {"out.png", "100", "60", "9", {"png", 100, 61}},
      {"out.jpg", "100", "60", "75", {"jpeg", 100, 61}},
      {"out.bmp", "60", "100", "0", {"bmp", 60, 37}},
      {"out.tif", "400", "100", "1", {"tiff", 167, 100}},
      {"out.ico", "32", "32", "32", {"ico", 32, 32}},
  };
  for (const auto& c : cases) {
    const std::string out = dir_ / c.name;
    const Result result = convert(dir_ / "in.ppm", out, c.w, c.h, c.q);
    EXPECT_EQ(result.output, created(out, dir_ / "in.ppm", c.w, c.h, c.q));
    EXPECT_EQ(result.status, kExitDone) << c.name;
    EXPECT_EQ(result.errors, "") << c.name;
    const FileHeader header = readHeader(out);
    EXPECT_EQ(header.format, c.header.format) << c.name;
    EXPECT_EQ(header.width, c.header.width) << c.name;
    EXPECT_EQ(header.height, c.header.height) << c.name;
  }
}

// What vendril writes, the toolkit reads back at the size it was written, whatever writers
// the image library has (one that stores an icon's PNG without alpha makes icons no reader
// takes).
TEST_F(VendrilConversionTest, EachWrittenFormatReadsBack) {
  const struct {
    const char* name;
    const char* q;
  } cases[] = {
      {"out.png", "9"}, {"out.jpg", "75"}, {"out.bmp", "0"},  {"out.tif", "1"},
      {"out.tif", "5"}, {"out.ico", "16"}, {"out.ico", "24"}, {"out.ico", "32"},
  };
  for (const auto& c : cases) {
    const std::string out = dir_ / c.name;
    // A square box gives a square image of just that size, so 48 x 48 survives both conversions.
    // ASSERT, because without the file there is nothing to read back.
    ASSERT_EQ(convert(dir_ / "in.ppm", out, "48", "48", c.q).status, kExitDone) << c.name << c.q;
    const Result back = convert(out, dir_ / "back.png", "48", "48", "9");
    // The status has to be checked besides the header: back.png is reused, so after a failed
    // conversion the one from the round before could still be there with the right size.
    EXPECT_EQ(back.status, kExitDone) << c.name << " " << c.q << ": " << back.errors;
    EXPECT_EQ(back.errors, "") << c.name << " " << c.q;
    const FileHeader header = readHeader(dir_ / "back.png");
    EXPECT_EQ(header.width, 48) << c.name << " " << c.q;
    EXPECT_EQ(header.height, 48) << c.name << " " << c.q;
  }
}

// The image library's own warnings (here of a broken list of its loaders) come out as
// vendril's one-line messages, never in the library's own form over several lines.
TEST_F(VendrilConversionTest, OnlyItsOwnLinesReachStandardError) {
  const std::string loaders = dir_ / "loaders.cache";
  testsupport::writeFile(loaders, "\"/nowhere/loader.so\"\n\"broken\" entry\n");
  // Set in this process for vendril to inherit, and only for this test's scope, so later tests get
  // the usual loaders.
  testsupport::ScopedEnv brokenLoaders("GDK_PIXBUF_MODULE_FILE", loaders);
  // Whether the conversion succeeds is left unchecked; only the form of the messages matters here.
  const Result result = convert(dir_ / "in.ppm", dir_ / "out.png", "100", "60", "9");
  EXPECT_NE(result.errors.find("vendril: GdkPixbuf: Error parsing loader info in '" + loaders),
            std::string::npos)
      << result.errors;
  // Steps from line start to line start; 9 is the length of "vendril: ". After the final newline
  // start equals the size and the loop ends.
  for (size_t start = 0; start < result.errors.size(); start = result.errors.find('\n', start) + 1)
    EXPECT_EQ(result.errors.compare(start, 9, "vendril: "), 0) << result.errors.substr(start);
  EXPECT_EQ(result.errors.back(), '\n');
}

TEST_F(VendrilConversionTest, PreviewOfAFullHdJpeg) {
  // 1079 rows in a 1920 x 1080 box come out 1080 rows high.
  writePpm(dir_ / "big.ppm", 1920, 1079);
  // The source of the second conversion is a JPEG written by vendril itself, so this one has to
  // succeed and give the full size first.
  ASSERT_EQ(convert(dir_ / "big.ppm", dir_ / "photo.jpg", "1920", "1080", "90").status, kExitDone);
  const FileHeader photo = readHeader(dir_ / "photo.jpg");
  ASSERT_EQ(photo.format, "jpeg");
  ASSERT_EQ(photo.width, 1920);
  ASSERT_EQ(photo.height, 1080);

  const Result result = convert(dir_ / "photo.jpg", dir_ / "thumb.png", "500", "300", "9");
  EXPECT_EQ(result.output, created(dir_ / "thumb.png", dir_ / "photo.jpg", "500", "300", "9"));
  EXPECT_EQ(result.status, kExitDone);
  const FileHeader thumb = readHeader(dir_ / "thumb.png");
  EXPECT_EQ(thumb.format, "png");
  EXPECT_EQ(thumb.width, 500);
  // 500 * 1080 / 1920 = 281.25, cut to 281 plus one.
  EXPECT_EQ(thumb.height, 282);
}

// Each row fails at a different point: PNG quality 0 becomes level 10, JPEG quality 101 is passed
// on as typed, depth 7 is refused by vendril itself, and "abc" reads as 0, which makes an empty
// box.
TEST_F(VendrilConversionTest, FailedSaveLeavesTheOldFileAndNothingElse) {
  const std::string in = dir_ / "in.ppm";
  const struct {
    const char* name;
    const char* w;
    const char* h;
    const char* q;
    std::string reason;  // after "vendril: "; the library's own text follows ": "
  } cases[] = {
      {"old.png", "100", "60", "0", "cannot write " + dir_ / "old.png" + ": "},    // PNG level 10
      {"old.jpg", "100", "60", "101", "cannot write " + dir_ / "old.jpg" + ": "},  // beyond 100
      {"old.ico", "32", "32", "7",
       "cannot write " + dir_ / "old.ico" + ": ICO depth must be 16, 24 or 32, not 7"},
      {"old.png", "abc", "abc", "9", "cannot scale " + in + " to 0 x 0 pixels"},  // a 0 x 0 box
  };
  for (const auto& c : cases) {
    const std::string out = dir_ / c.name;
    // Known text in place of an image shows below whether a failed save touched the file, even if
    // it only emptied it.
    testsupport::writeFile(out, "the old file");
    const Result result = convert(in, out, c.w, c.h, c.q);
    EXPECT_EQ(result.output, notCreated(out));
    expectReason(result, "vendril: " + c.reason);
    EXPECT_EQ(result.status, kExitFailed) << c.name;
    EXPECT_EQ(testsupport::readFile(out), "the old file") << c.name;
    // A temporary file left beside the output would show up in this listing.
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"in.ppm", c.name}));
    // The next round's listing expects only in.ppm and its own output.
    unlink(out.c_str());
  }
}

TEST_F(VendrilConversionTest, UnwritableOutputsGiveTheNotCreatedLine) {
  mkdir((dir_ / "folder.png").c_str(), 0755);
  // A plain file used as a folder in the third path gives "Not a directory" instead of "No such
  // file or directory".
  testsupport::writeFile(dir_ / "file", "");
  const std::pair<std::string, const char*> cases[] = {
      {dir_ / "missing/out.png", "No such file or directory"},
      {dir_ / "folder.png", "Is a directory"},
      {dir_ / "file/out.png", "Not a directory"},
  };
  for (const auto& [out, reason] : cases) {
    const Result result = convert(dir_ / "in.ppm", out, "100", "60", "9");
    EXPECT_EQ(result.output, notCreated(out));
    expectReason(result, "vendril: cannot write " + out + ": " + reason);
    EXPECT_EQ(result.status, kExitFailed) << out;
  }
  EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"file", "folder.png", "in.ppm"}));
  // The output must not be put into a folder that has the output's name, nor may a temporary file
  // remain there.
  EXPECT_TRUE(folderEntries(dir_ / "folder.png").empty());
}

TEST_F(VendrilConversionTest, PermissionsAreThoseOfADirectWrite) {
  // Vendril inherits this mask. A new file asks for 0666, and 0666 without the bits of 027 is
  // 0640.
  const mode_t oldMask = umask(027);
  testsupport::writeFile(dir_ / "kept.png", "old");
  // chmod ignores the mask, so the file really has 0604. The mask would take away the last 4, so
  // keeping it proves that the old file's mode was carried over.
  chmod((dir_ / "kept.png").c_str(), 0604);
  testsupport::writeFile(dir_ / "real.png", "old");
  // The target is relative to the link's own folder, so it has to be resolved from there and not
  // from the working folder.
  symlink("real.png", (dir_ / "link.png").c_str());
  for (const char* name : {"new.png", "kept.png", "link.png"}) {
    EXPECT_EQ(convert(dir_ / "in.ppm", dir_ / name, "100", "60", "9").status, kExitDone) << name;
  }
  // Put back before the first ASSERT, which could leave the test early and pass the mask on to
  // later ones.
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "new.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dir_ / "kept.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(readHeader(dir_ / "kept.png").format, "png");
  // The link stays a link; the file it names is replaced.
  ASSERT_EQ(lstat((dir_ / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // real.png held plain text before, so a PNG header there shows that the image went through the
  // link.
  EXPECT_EQ(readHeader(dir_ / "real.png").format, "png");
}

// Both names begin with blanks, hold double blanks and contain "-i" and "-o". They come through
// unchanged only if each argument is taken whole, not joined with the others and split again.
TEST_F(VendrilConversionTest, SevenArgumentsKeepBothPathsAsGiven) {
  // With a null buffer getcwd allocates the result, which is freed at the end.
  char* oldFolder = getcwd(nullptr, 0);
  // Names that begin with blanks work only as relative paths, so vendril has to run inside the
  // folder; it inherits the working folder.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const std::string in = " -i in -o  x.ppm";
  const std::string out = "  -o out  -i  z.png";
  ASSERT_EQ(rename("in.ppm", in.c_str()), 0);
  const Result result = convert(in, out, "100", "60", "9");
  EXPECT_EQ(result.output, created(out, in, "100", "60", "9"));
  EXPECT_EQ(result.status, kExitDone);
  EXPECT_EQ(readHeader(out).format, "png");
  // out sorts first: its second character is a blank, which comes before the "-" in in.
  EXPECT_EQ(folderEntries("."), (std::vector<std::string>{out, in}));
  // Later tests must not start in a folder that is about to be removed with dir_.
  EXPECT_EQ(chdir(oldFolder), 0);
  free(oldFolder);
}

// The sides in a PNG header are stored with the highest byte first; a brace list keeps the zero
// bytes that a C string would end at.
std::string big32(unsigned long v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

TEST_F(VendrilConversionTest, UnusableInputsAndBoxesEndWithTheReport) {
  // The damaged files are cut from real output of vendril, so apart from the damage they are valid
  // images.
  ASSERT_EQ(convert(dir_ / "in.ppm", dir_ / "whole.png", "200", "100", "9").status, kExitDone);
  ASSERT_EQ(convert(dir_ / "in.ppm", dir_ / "whole.jpg", "200", "100", "75").status, kExitDone);
  const std::string png = testsupport::readFile(dir_ / "whole.png");
  const std::string jpeg = testsupport::readFile(dir_ / "whole.jpg");
  // Image libraries differ on a PNG cut short, by where it was cut: vendril refuses each.
  testsupport::writeFile(dir_ / "cut.png", png.substr(0, png.size() / 2));
  testsupport::writeFile(dir_ / "cut-early.png", png.substr(0, 100));
  // The last 12 bytes are the IEND chunk: length, type and check sum, 4 bytes each. All pixel data
  // is still there, and the file is refused all the same.
  testsupport::writeFile(dir_ / "cut-end.png", png.substr(0, png.size() - 12));
  testsupport::writeFile(dir_ / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  testsupport::writeFile(dir_ / "empty.png", "");
  // The sides stand at bytes 16 to 23, after the 8-byte signature and the chunk's length and type.
  // The chunk's check sum no longer fits, but the reason expected is the claimed size.
  testsupport::writeFile(dir_ / "huge.png",
                         png.substr(0, 16) + big32(100000) + big32(100000) + png.substr(24));
  testsupport::writeFile(dir_ / "huge.ppm", "P6\n100000 100000\n255\n" + std::string(4096, 'x'));
  mkfifo((dir_ / "fifo.png").c_str(), 0644);
  symlink("/dev/null", (dir_ / "device.png").c_str());
  mkdir((dir_ / "folder.png").c_str(), 0755);
  // The folder, a slash, the run of "a" and ".png" add up to 4096 characters. Linux allows 4096
  // with the closing zero byte, so this path is one too long.
  const std::string longName = dir_ / std::string(4096 - dir_.path().size() - 5, 'a') + ".png";
  ASSERT_EQ(longName.size(), 4096u);

  const std::string out = dir_ / "out.png";
  // Taken once all inputs exist, so that any later difference comes from the runs below.
  const std::vector<std::string> before = folderEntries(dir_.path());
  const std::string too = "more than vendril makes";
  const struct {
    std::string in, out, w, h;
    std::string reason;  // after "vendril: " and what failed
  } cases[] = {
      {"fifo.png", out, "100", "60", "not a regular file"},
      {"device.png", out, "100", "60", "not a regular file"},
      {"folder.png", out, "100", "60", "not a regular file"},
      {"empty.png", out, "100", "60", "empty file"},
      {"cut.png", out, "100", "60", "the PNG data is cut short"},
      {"cut-early.png", out, "100", "60", "the PNG data is cut short"},
      {"cut-end.png", out, "100", "60", "the PNG data is cut short"},
      {"cut.jpg", out, "100", "60", "the JPEG data is cut short"},
      {"huge.png", out, "100", "60", "its header claims 100000 x 100000 pixels, " + too},
      {"huge.ppm", out, "100", "60", "its header claims 100000 x 100000 pixels, " + too},
      {"in.ppm", out, "0", "0", "to 0 x 0 pixels"},
      {"in.ppm", out, "1000000", "1000000", "to 1000000 x 1000000 pixels"},
      {"in.ppm", out, "1000000", "999999", "to 1000000 x 600001 pixels"},
      {"in.ppm", longName, "100", "60", "File name too long"},
  };
  for (const auto& c : cases) {
    const Result result = convert(dir_ / c.in, c.out, c.w, c.h, "9");
    EXPECT_EQ(result.output, notCreated(c.out)) << c.in << " " << c.w << " " << c.h;
    // The start of the expected line depends on the step that fails: a reason beginning with "to "
    // belongs to scaling, the over-long output to writing, and the rest to reading.
    const bool scaling = c.reason.rfind("to ", 0) == 0, writing = c.out == longName;
    const std::string failed = scaling   ? "cannot scale " + dir_ / c.in + " "
                               : writing ? "cannot write " + c.out + ": "
                                         : "cannot read " + dir_ / c.in + ": ";
    // None of these reasons ends in a blank, so every line is compared in full.
    expectReason(result, "vendril: " + failed + c.reason);
    EXPECT_EQ(result.status, kExitFailed) << c.in << " " << c.w << " " << c.h;
  }
  EXPECT_EQ(folderEntries(dir_.path()), before);  // nothing left behind

  // As an input the same path already fails the existence check, so it counts as a command-line
  // fault with the usage text, not as a failed read.
  const Result longInput = convert(longName, out, "100", "60", "9");
  EXPECT_EQ(longInput.output,
            "\nERROR: Input image (" + longName + ") does not exit!\n\n" + kUsage + "\n");
  EXPECT_EQ(longInput.status, kExitCommandLineFault);
}

}  // namespace
}  // namespace scalertest
