/*
 * Turns the program's arguments into a ScaleJob, or into a message and exit status to end with.
 * parseCommandLine reads the editor's seven-argument form straight from argv; other input is
 * joined into one line, cut at spaces and searched for the option letters, with the last three
 * words as width, height and quality. Both routes end in checkJob, which looks at the input file
 * and the two extensions and sets the output type. Width, height and quality stay text here.
 * --help and --version are answered apart from this, by standardOptionText.
 */
#include "scaler/command_line.h"

#include "common/file_read.h"
#include "common/text_position.h"
#include "common/trim.h"

namespace scaler {
namespace {

const char kInputFormatList[] =
    "pnm pbm pgm ppm tga xpm tiff tif png bmp pcx ico wbmp gif jpe jpg jpeg xbm wmf icns";

// extension must be lower case, as extensionOf folds the path's to that. type goes into the job's
// outputType, so jpg, jpeg and jpe all become jpeg.
struct OutputFormat {
  const char* extension;
  const char* type;
};

constexpr OutputFormat kOutputFormats[] = {
    {"png", "png"},  {"jpg", "jpeg"},  {"bmp", "bmp"},   {"ico", "ico"},
    {"tif", "tiff"}, {"tiff", "tiff"}, {"jpeg", "jpeg"}, {"jpe", "jpeg"},
};

// Joins the words from first up to but not including end. An empty word still gets its space, so
// splitWords finds it again.
std::string join(const std::vector<std::string>& words, size_t first, size_t end) {
  std::string text;
  for (size_t i = first; i < end; ++i) {
    if (i > first) text += ' ';
    text += words[i];
  }
  return text;
}

// Every space cuts, so two adjacent spaces leave an empty word between them.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t space = line.find(' '); space != std::string::npos; space = line.find(' ', start)) {
    words.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  // The rest after the last space is a word even when empty, so the result has at least one
  // element.
  words.push_back(line.substr(start));
  return words;
}

// Replaces each occurrence from left to right, without looking again at what the
// removal joins together.
std::string removeAll(const std::string& text, const std::string& piece) {
  std::string result;
  size_t start = 0;
  // piece must not be empty, or the search would never move on. Removing "-o " from "--o o x"
  // leaves "-o x", as the search resumes behind the cut.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, start)) {
    result.append(text, start, at - start);
    start = at + piece.size();
  }
  result.append(text, start, std::string::npos);
  return result;
}

std::string outputPathFrom(const std::string& optionText) {
  const size_t p = common::positionOf(optionText, "-o ");
  // The 3 skips the option and its space; removeAll then drops any "-o " still in the rest.
  return removeAll(common::restFrom(optionText, p + 3), "-o ");
}

std::string inputPathFrom(const std::string& optionText) {
  const size_t i = common::positionOf(optionText, "-i ");
  const size_t o = common::positionOf(optionText, " -o");
  const size_t first = i + 2;
  // Keeps the substr below within the text, where a start past the end would throw.
  if (first > optionText.size()) return "";
  // With no " -o" behind the input option, everything up to the end is the input path.
  if (o == 0 || o <= i) return common::trim(common::restFrom(optionText, first));
  // Positions count from 1 and substr from 0, hence first - 1. In "-i a.png -o b.png" i is 1 and o
  // is 9, so seven characters from offset 2 are taken and trimmed to "a.png".
  return common::trim(optionText.substr(first - 1, o - first + 1));
}

// The shape the editor uses, "-i IN -o OUT W H Q" as seven whole arguments,
// keeps both paths exactly as given, whatever blanks or option letters they hold.
bool isExactForm(const std::vector<std::string>& argv) {
  // Eight counts the program name in argv[0].
  return argv.size() == 8 && argv[1] == "-i" && argv[3] == "-o";
}

ScaleJob exactJob(const std::vector<std::string>& argv) {
  ScaleJob job;
  job.inputPath = argv[2];
  job.outputPath = argv[4];
  job.widthArg = argv[5];
  job.heightArg = argv[6];
  job.qualityArg = argv[7];
  return job;
}

// Needs the eight words parseCommandLine checks for, or n - 3 could wrap around. The program name
// is left out and the last three words are taken from the end, so an unquoted path with single
// blanks works: "-i my old.png -o new.png 128 128 9" gives "my old.png".
ScaleJob jobFromWords(const std::vector<std::string>& words) {
  const size_t n = words.size();
  const std::string optionText = common::trim(join(words, 1, n - 3));
  ScaleJob job;
  job.widthArg = words[n - 3];
  job.heightArg = words[n - 2];
  job.qualityArg = words[n - 1];
  job.outputPath = outputPathFrom(optionText);
  job.inputPath = inputPathFrom(optionText);
  return job;
}

const char* outputTypeFor(const std::string& extension) {
  for (const auto& format : kOutputFormats) {
    if (extension == format.extension) return format.type;
  }
  return nullptr;
}

ParseOutcome fault(const std::string& message) {
  ParseOutcome outcome;
  outcome.message = withUsage(message);
  outcome.exitStatus = kExitCommandLineFault;
  return outcome;
}

// The checks after the words are read, in their fixed order.
ParseOutcome checkJob(ScaleJob job) {
  // The first failing check decides the message, so a missing input is reported before a bad
  // extension.
  if (!common::pathExists(job.inputPath)) {
    return fault("\nERROR: Input image (" + job.inputPath + ") does not exit!\n");
  }
  const std::string inputExtension = extensionOf(job.inputPath);
  if (std::string(kInputFormatList).find(inputExtension) == std::string::npos) {
    return fault("\nVendril cannot handle the " + inputExtension + " input format.\n");
  }
  const std::string outputExtension = extensionOf(job.outputPath);
  const char* type = outputTypeFor(outputExtension);
  if (!type) return fault("Vendril cannot handle the " + outputExtension + " output format.");
  job.outputType = type;
  ParseOutcome outcome;
  outcome.hasJob = true;
  outcome.job = std::move(job);
  return outcome;
}

}  // namespace

// "Old.PNG" gives "png"; a path without a dot gives the whole path in lower case. Only ASCII
// letters are folded, whatever the locale.
std::string extensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
  // An empty extension would be found in any list by the input check, whereas "null" is in neither
  // the input list nor the output table and is refused.
  if (extension.empty()) return "null";
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

const std::string& usageText() {
  static const std::string text =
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
  return text;
}

std::string withUsage(const std::string& message) { return message + "\n" + usageText() + "\n"; }

std::string standardOptionText(const std::vector<std::string>& argv) {
  // The option must be the only argument; otherwise the result is empty.
  if (argv.size() != 2) return "";
  if (argv[1] == "--version") return "vendril " VENDRIL_VERSION "\n";
  if (argv[1] != "--help") return "";
  return "Usage: vendril -i <input> -o <output> <width> <height> <quality>\n"
         "       vendril --help | --version\n" +
         usageText();
}

ParseOutcome parseCommandLine(const std::vector<std::string>& argv) {
  if (isExactForm(argv)) return checkJob(exactJob(argv));
  const std::string commandLine = join(argv, 0, argv.size());
  // Arguments are joined by spaces, so a line without one is a bare program name: the answer is
  // the usage text, not a fault.
  if (commandLine.find(' ') == std::string::npos) {
    ParseOutcome outcome;
    outcome.message = usageText() + "\n";
    return outcome;
  }
  const std::vector<std::string> words = splitWords(commandLine);
  // Words are counted after the split, so one quoted argument holding all seven parts passes too.
  if (words.size() < 8) return fault("\nERROR: Check input arguments!\n");
  return checkJob(jobFromWords(words));
}

}  // namespace scaler
