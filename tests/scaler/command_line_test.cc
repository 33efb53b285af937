/*
 * Checks how the scaler's argument list becomes either a ScaleJob or a message with an exit
 * status. Each table row is expanded, parsed by parseCommandLine and compared field by field.
 * Input paths must exist on disk for a job to be accepted, so both table tests first fill a
 * temporary folder, and rows refer to it as "$D". Output paths are judged by extension and need no
 * file.
 */
#include "scaler/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace scaler {
namespace {

using testsupport::TempDir;

// The expected extension is the text after the last dot, in lower case. Without a dot the whole
// path counts, so "OUT" gives "out"; with nothing after the dot, or an empty path, the answer is
// the word "null". The dot may even sit in a folder name: "/home/u/.cache/img" gives "cache/img".
TEST(ExtensionOfTest, Table) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"a.png", "png"},
      {"Photo.JPG", "jpg"},
      {"/x/y.tar.GZ", "gz"},
      {"out", "out"},
      {"OUT", "out"},
      {"out.", "null"},
      {"", "null"},
      {"/home/u/.cache/img", "cache/img"},
      {"a.P\xc3\x84G", "p\xc3\x84g"},  // only ASCII letters change
      {"my pic.Png", "png"},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionOf(c.path), c.extension) << c.path;
}

// "$D" in a case stands for the test's own folder.
std::string expand(const std::string& text, const std::string& folder) {
  std::string result = text;
  for (size_t at = result.find("$D"); at != std::string::npos; at = result.find("$D", at)) {
    result.replace(at, 2, folder);
    // Continuing after the inserted folder keeps a "$D" within the folder's own name from being
    // expanded again, which would never end.
    at += folder.size();
  }
  return result;
}

TEST(ParseCommandLineTest, JobsTable) {
  TempDir dir;
  for (const char* name : {"a.png", "my pic.png", "two  blanks.png", "x -o y.png", "Photo.JPG",
                           "x.pn", "500 300.png", "vendril 500 300 9.png", " lead.png"}) {
    // Empty files are enough, because these rows expect acceptance from the path alone and no
    // image data is read.
    testsupport::writeFile(dir / name, "");
  }
  // A folder with an image's name is expected to pass as input too: parsing does not ask for a
  // regular file.
  mkdir((dir / "dir.png").c_str(), 0755);
  // The last field is the output type, not the raw extension: jpg, jpe and jpeg all become "jpeg",
  // and tif becomes "tiff". Width, height and quality stay text, so "abc", "12abc" and even "" are
  // accepted here. In the joined form an "-o " inside the output words disappears: "a-o" followed
  // by "b.png" yields "ab.png". An "-i" after the output stays part of the output path.
  const struct {
    std::vector<std::string> argv;
    ScaleJob job;
  } cases[] = {
      {{"vendril", "-i", "$D/a.png", "-o", "$D/b.png", "500", "300", "9"},
       {"$D/a.png", "$D/b.png", "500", "300", "9", "png"}},
      // Typed unquoted in a shell: the words join back into the path.
      {{"vendril", "-i", "$D/my", "pic.png", "-o", "$D/out.png", "500", "300", "9"},
       {"$D/my pic.png", "$D/out.png", "500", "300", "9", "png"}},
      // Seven whole arguments keep every blank and option-like piece.
      {{"vendril", "-i", "$D/two  blanks.png", "-o", " -o x -i  y.jpg", "1", "2", "3"},
       {"$D/two  blanks.png", " -o x -i  y.jpg", "1", "2", "3", "jpeg"}},
      {{"vendril", "-i", "$D/x -o y.png", "-o", "-o b.tif", "1", "2", "3"},
       {"$D/x -o y.png", "-o b.tif", "1", "2", "3", "tiff"}},
      {{"./vendril", "-i", "$D/vendril 500 300 9.png", "-o", "o.ico", "500", "300", "9"},
       {"$D/vendril 500 300 9.png", "o.ico", "500", "300", "9", "ico"}},
      {{"vendril", "-i", "$D/500", "300.png", "-o", "o.BMP", "500", "300", "9"},
       {"$D/500 300.png", "o.BMP", "500", "300", "9", "bmp"}},
      // Any other shape is joined and cut at spaces.
      {{"vendril", "-i", "$D/a.png", "-o", "a-o", "b.png", "1", "2", "3"},
       {"$D/a.png", "ab.png", "1", "2", "3", "png"}},
      {{"vendril", "-o", "b.png", "-i", "$D/a.png", "1", "2", "3"},
       {"$D/a.png", "b.png -i $D/a.png", "1", "2", "3", "png"}},
      // An empty word (two adjacent spaces) counts like any other.
      {{"vendril", "-i", "$D/Photo.JPG", "", "-o", "Small.Png", "abc", "12abc", ""},
       {"$D/Photo.JPG", "Small.Png", "abc", "12abc", "", "png"}},
      {{"vendril", "-i", "$D/x.pn", "-o", "o.jpe", "1", "2", "3"},
       {"$D/x.pn", "o.jpe", "1", "2", "3", "jpeg"}},
      {{"vendril", "-i", "$D/dir.png", "-o", "o.jpeg", "1", "2", "3"},
       {"$D/dir.png", "o.jpeg", "1", "2", "3", "jpeg"}},
      {{"vendril", "-i", "", "$D/a.png", "-o", "o.tiff", "1", "2", "3"},
       {"$D/a.png", "o.tiff", "1", "2", "3", "tiff"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    for (const auto& arg : c.argv) argv.push_back(expand(arg, dir.path()));
    const ParseOutcome outcome = parseCommandLine(argv);
    // The label uses words 2 and 4 of the unexpanded row, so a new row needs at least five words.
    const std::string where = expand(c.argv[2] + " / " + c.argv[4], dir.path());
    // The job's fields are compared only once a job exists; a failure ends the test here, leaving
    // later rows unchecked.
    ASSERT_TRUE(outcome.hasJob) << where << "\n" << outcome.message;
    EXPECT_EQ(outcome.job.inputPath, expand(c.job.inputPath, dir.path())) << where;
    // The output is expanded as well, since one row expects the input's path inside it.
    EXPECT_EQ(outcome.job.outputPath, expand(c.job.outputPath, dir.path())) << where;
    EXPECT_EQ(outcome.job.widthArg, c.job.widthArg) << where;
    EXPECT_EQ(outcome.job.heightArg, c.job.heightArg) << where;
    EXPECT_EQ(outcome.job.qualityArg, c.job.qualityArg) << where;
    EXPECT_EQ(outcome.job.outputType, c.job.outputType) << where;
  }
}

TEST(ParseCommandLineTest, FaultsTable) {
  TempDir dir;
  testsupport::writeFile(dir / "a.png", "");
  testsupport::writeFile(dir / "notes.txt", "");
  // The target is never created, and the dangling link must be reported just like a missing file.
  symlink((dir / "gone.png").c_str(), (dir / "dangling.png").c_str());
  const std::string tooFew = "\nERROR: Check input arguments!\n";
  // Texts are compared exactly, line breaks included: input faults have a newline at both ends,
  // output format faults have none. "my vendril" alone is a fault although it is a single
  // argument, whereas plain "vendril" gets the usage text. The extension "pn" is refused for
  // output, though JobsTable accepts it for input.
  const struct {
    std::vector<std::string> argv;
    std::string message;  // before the usage text
  } cases[] = {
      {{"vendril", "-i", "a.png", "-o", "b.png", "10", "10"}, tooFew},
      {{"my vendril"}, tooFew},
      {{"vendril", ""}, tooFew},
      {{"vendril", "-i", "$D/none.png", "-o", "b.png", "1", "2", "3"},
       "\nERROR: Input image ($D/none.png) does not exit!\n"},
      {{"vendril", "-i", "$D/dangling.png", "-o", "b.png", "1", "2", "3"},
       "\nERROR: Input image ($D/dangling.png) does not exit!\n"},
      {{"vendril", "-i", "$D/notes.txt", "-o", "b.png", "1", "2", "3"},
       "\nVendril cannot handle the txt input format.\n"},
      {{"vendril", "-i", "$D/a.png", "-o", "x.pn", "1", "2", "3"},
       "Vendril cannot handle the pn output format."},
      {{"vendril", "-i", "$D/a.png", "-o", "out.", "1", "2", "3"},
       "Vendril cannot handle the null output format."},
      {{"vendril", "-i", "$D/a.png", "-o", "out", "1", "2", "3"},
       "Vendril cannot handle the out output format."},
      {{"vendril", "-i", "$D/a.png", "-o", "b.gif", "1", "2", "3"},
       "Vendril cannot handle the gif output format."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    for (const auto& arg : c.argv) argv.push_back(expand(arg, dir.path()));
    const ParseOutcome outcome = parseCommandLine(argv);
    EXPECT_FALSE(outcome.hasJob) << argv.back();
    EXPECT_EQ(outcome.exitStatus, kExitCommandLineFault) << argv.back();
    // withUsage builds the expected text from the row's message, so the table need not repeat the
    // usage text.
    EXPECT_EQ(outcome.message, withUsage(expand(c.message, dir.path()))) << argv.back();
  }
}

TEST(ParseCommandLineTest, NoArgumentsGiveTheUsageWithStatusZero) {
  const ParseOutcome outcome = parseCommandLine({"vendril"});
  EXPECT_FALSE(outcome.hasJob);
  EXPECT_EQ(outcome.exitStatus, kExitDone);
  // Here the usage text stands alone with one newline after it, with no error line before it.
  EXPECT_EQ(outcome.message, usageText() + "\n");
}

}  // namespace
}  // namespace scaler
