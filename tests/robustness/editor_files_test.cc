// The real editor against hostile files in its home folder: each case ends in
// its documented outcome, the program does not crash, and no file is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/trim.h"
#include "tests/robustness/session.h"

namespace robustness {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// A path as it stands at one moment, for comparison before and after the editor runs. The defaults
// describe an absent path, and content stays empty for anything but a regular file.
struct FileState {
  bool exists = false;
  mode_t mode = 0;
  std::string content;
};

// Uses lstat, so a link at the path would be described itself rather than its target. Call it
// before the editor starts, since it changes the mode for a moment, and after the case has set the
// path up.
FileState stateOf(const std::string& path) {
  FileState state;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.mode = st.st_mode;
  // Lends the owner read permission so that a file of mode 0 can be compared too: 0 | 0400 gives
  // 0400 for the read, and the chmod below sets 0 again. The mode kept in state was taken before
  // this.
  chmod(path.c_str(), (st.st_mode & 07777) | 0400);
  // The type is checked first because opening a FIFO to read would wait for a writer.
  if (S_ISREG(st.st_mode)) state.content = readFile(path);
  chmod(path.c_str(), st.st_mode & 07777);
  return state;
}

// The mode holds the file type as well as the permissions, so a FIFO replaced by a regular file of
// the same permissions fails here.
void expectSame(const FileState& before, const FileState& after, const std::string& what) {
  EXPECT_EQ(after.exists, before.exists) << what;
  EXPECT_EQ(after.mode, before.mode) << what;
  // A plain comparison inside EXPECT_TRUE keeps the contents, which may be large or binary, out of
  // the failure message.
  EXPECT_TRUE(after.content == before.content) << what << " changed";
}

// Cuts at the last slash: "/h/s/brisvel.lst" gives "/h/s", and a second call gives "/h".
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Joins the entries with newlines but puts none after the last, so the caller adds it. One in four
// is scaled: wall0 is Scale, wall1 to wall3 are Tile, wall4 is Scale again. A count of 0 gives an
// empty string.
std::string numberedEntries(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) {
    if (i) list += '\n';
    list += (i % 4 == 0 ? "Scale : /pics/wall" : "Tile : /pics/wall") + std::to_string(i) + ".png";
  }
  return list;
}

// The fixed seed gives the same bytes in each run, so a failure can be repeated. Each 64-bit word
// is stored low byte first whatever the machine's byte order. A size that is no multiple of 8
// would end in up to 7 zero bytes; 50 << 20 = 52428800 divides evenly.
std::string randomBytes(size_t size) {
  std::mt19937_64 random(20261222);
  std::string bytes(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<char>(word >> (8 * b));
  }
  return bytes;
}

// Starts the editor, presses Apply, waits for the list file to be replaced and
// closes the window; true when all of it happened and the editor ended with 0.
void applyAndClose(EditorSession& session) {
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty()) << session.editorErrors().substr(0, 2000);
  // Taken before the click, as a quick save could otherwise already have put the new file in place
  // and the wait below would never see a change.
  const unsigned long before = inodeOf(session.listFile());
  session.clickApply(window);
  EXPECT_TRUE(testsupport::waitUntil(60000, [&] { return inodeOf(session.listFile()) != before; }))
      << "Apply did not replace the list file";
  // Closing comes after the wait, so the save is not in a race with the end of the program.
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(60000), 0);
}

// The text comes from a function so that the large inputs are built when their test runs, not
// while the table is being registered.
struct ListCase {
  const char* name;
  std::function<std::string()> fileText;
};
// Found by GoogleTest through the argument's type; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class HostileListFile : public ::testing::TestWithParam<ListCase> {};

// Loading keeps every entry, Apply writes each of them back.
TEST_P(HostileListFile, ApplyWritesBackEveryEntry) {
  EditorSession session;
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  const std::string original = GetParam().fileText();
  writeFile(session.listFile(), original);
  applyAndClose(session);
  const std::string saved = readFile(session.listFile());
  // What was saved is not compared with the original itself: the expected text is the header, the
  // entries taken from the original, and one newline. An input laid out differently, such as the
  // one with CR LF line ends, is therefore expected to come back in this form.
  const std::string expected = kListHeader + entriesOf(original) + "\n";
  EXPECT_TRUE(saved == expected) << "saved " << saved.size() << " bytes of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileListFile,
    ::testing::Values(
        ListCase{"HundredThousandEntries",
                 [] { return kListHeader + numberedEntries(100000) + "\n"; }},
        ListCase{
            "NulBytes",
            [] { return std::string(kListHeader) + "Scale : /a\0b.png\n\0\nTile : /c.png\0\n"; }},
        ListCase{"CrLfLineEnds",
                 [] { return std::string("\r\n#c\r\nScale : /a.png\r\nTile : /b.png\r\n\r\n"); }},
        ListCase{"FiftyMebibytesOfRandomBytes", [] { return randomBytes(50 << 20); }}),
    [](const auto& param) { return std::string(param.param.name); });

// make puts something unreadable at the path it is given; reason is the text the editor must give
// for it, between the path and "; it will not be saved over".
struct UnreadCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* reason;
};
void PrintTo(const UnreadCase& c, std::ostream* out) { *out << c.name; }

class UnreadableListFile : public ::testing::TestWithParam<UnreadCase> {};

// A rename over the file needs only the folder to be writable, so an Apply
// that saved the empty list loaded in its place would lose every entry. The
// editor runs without root's right to read any file (see Launch), so a mode
// of 0 is as unreadable to it as to a user.
TEST_P(UnreadableListFile, LoadsAsAnEmptyListAndApplyLeavesItByteForByte) {
  EditorSession session;
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  // The picture that the NoReadPermission list names. With it there, a missing thumbnail means
  // that the entry was not loaded, not that its picture could not be found.
  writePng(session.home("a.png"), 40, 30);
  GetParam().make(session.listFile());
  const FileState before = stateOf(session.listFile());
  // A rename of an identical copy over the file would pass expectSame; the inode number gives it
  // away.
  const unsigned long inode = inodeOf(session.listFile());
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty());
  // An empty list selects no row, so no thumbnail is made.
  EXPECT_FALSE(testsupport::exists(session.settings("thumb.png")));
  session.clickApply(window);
  const std::string saveLine =
      "brisvel: not saving " + session.listFile() + ": it could not be read at start-up\n";
  // Waits for the second message, the one Apply causes, before the window is closed.
  EXPECT_TRUE(testsupport::waitUntil(30000, [&] {
    return session.editorErrors().find(saveLine) != std::string::npos;
  })) << session.editorErrors();
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(30000), 0);
  // Compares the whole of standard error, so an extra message fails as well as a missing one, and
  // the load message must come before the save message.
  EXPECT_EQ(session.editorErrors(), "brisvel: cannot read " + session.listFile() + ": " +
                                        GetParam().reason + "; it will not be saved over\n" +
                                        saveLine);
  expectSame(before, stateOf(session.listFile()), "the unreadable list file");
  EXPECT_EQ(inodeOf(session.listFile()), inode);
  EXPECT_EQ(common::trim(common::captureProgram({"ls", "-A", session.settings()}).output),
            "brisvel.lst");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableListFile,
    ::testing::Values(UnreadCase{"NoReadPermission",
                                 [](const std::string& path) {
                                   // folderOf twice climbs from the list file past the settings
                                   // folder, so the entry names the a.png made by the test. The
                                   // mode is taken away after the write, which needs it.
                                   writeFile(path, kListHeader + std::string("Scale : ") +
                                                       folderOf(folderOf(path)) + "/a.png\n");
                                   chmod(path.c_str(), 0);
                                 },
                                 "Permission denied"},
                      UnreadCase{"Fifo",
                                 [](const std::string& path) { mkfifo(path.c_str(), 0644); },
                                 "Not a regular file"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DirectoryAsListFile, LoadsEmptyAndApplyReportsWithoutTouchingIt) {
  EditorSession session;
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(session.listFile().c_str(), 0755), 0);
  // A file inside makes the folder impossible to remove with a plain rmdir or to replace by a
  // rename, and its text shows afterwards that nothing reached into it.
  writeFile(session.listFile() + "/keep", "mine");
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty());
  session.clickApply(window);
  EXPECT_TRUE(testsupport::waitUntil(30000, [&] {
    return session.editorErrors().find("brisvel.lst") != std::string::npos;
  })) << "no report on standard error";
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(30000), 0);
  EXPECT_EQ(readFile(session.listFile() + "/keep"), "mine");
  EXPECT_EQ(readFile(session.home(".desktop.conf")), "Run=off\n");
  // Nothing but the folder in the way is left in the settings folder.
  EXPECT_EQ(common::trim(common::captureProgram({"ls", "-A", session.settings()}).output),
            "brisvel.lst");
}

struct SettingsCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class HostileSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

// Whatever the service switch reads as, the editor starts, closes with 0 and
// leaves the settings file as it found it; nothing waits on a FIFO or reads a
// device without end.
TEST_P(HostileSettingsFile, EditorStartsAndLeavesItAlone) {
  EditorSession session;
  const std::string conf = session.home(".desktop.conf");
  GetParam().make(conf);
  // Taken after make, so it records the hostile file. For the folder and the FIFO the comparison
  // rests on existence and mode alone.
  const FileState before = stateOf(conf);
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty()) << session.editorErrors();
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(30000), 0);
  expectSame(before, stateOf(conf), "the settings file");
  // The test does not make the settings folder itself, so finding it shows that start-up got as
  // far as creating it.
  EXPECT_TRUE(testsupport::exists(session.settings()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettingsFile,
    ::testing::Values(
        SettingsCase{"Unreadable",
                     [](const std::string& path) {
                       writeFile(path, "Run=off\nOther=1\n");
                       chmod(path.c_str(), 0);
                     }},
        SettingsCase{"Empty", [](const std::string& path) { writeFile(path, ""); }},
        SettingsCase{"Directory", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
        SettingsCase{"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0644); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReadOnlySettingsFolder, ApplyReportsAndKeepsTheOldList) {
  EditorSession session;
  ASSERT_EQ(mkdir(session.settings().c_str(), 0755), 0);
  // Not in the editor's own form, so a successful Apply would change it.
  const std::string old = "Scale : /pics/a.png\n\nTile : /pics/b.png\n";
  writeFile(session.listFile(), old);
  // Must follow the write above. Without write permission on the folder no file can be created in
  // it or renamed over another, even though the list file's own mode is unchanged.
  ASSERT_EQ(chmod(session.settings().c_str(), 0555), 0);
  std::unique_ptr<Child> editor = session.startEditor();
  const std::string window = session.waitForWindow();
  ASSERT_FALSE(window.empty());
  session.clickApply(window);
  EXPECT_TRUE(testsupport::waitUntil(30000, [&] {
    return session.editorErrors().find(session.listFile()) != std::string::npos;
  })) << session.editorErrors();
  // A failed save must be reported without ending the editor; the exit status below then belongs
  // to the close.
  EXPECT_TRUE(editor->running());
  session.clickClose(window);
  EXPECT_EQ(editor->waitForExit(30000), 0);
  EXPECT_EQ(readFile(session.listFile()), old);
  EXPECT_EQ(common::trim(common::captureProgram({"ls", "-A", session.settings()}).output),
            "brisvel.lst");
}

// Two ways to deny the editor a home: withHome goes to startEditor, homeMode to the session's
// folder. Unset keeps 0755, so that folder's permissions play no part in its failure.
struct HomeCase {
  const char* name;
  bool withHome;
  mode_t homeMode;
};
void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

class UnusableHome : public ::testing::TestWithParam<HomeCase> {};

TEST_P(UnusableHome, EndsWithTheMakedirErrorBeforeAnyWindow) {
  EditorSession session;
  ASSERT_EQ(chmod(session.home().c_str(), GetParam().homeMode), 0);
  std::unique_ptr<Child> editor = session.startEditor(GetParam().withHome);
  // Waiting for the end first means that the messages are complete when they are read below, and
  // that looking for a window needs no waiting time.
  EXPECT_EQ(editor->waitForExit(30000), 21);
  // The system's reason follows: a read-only file system or no permission.
  EXPECT_NE(session.editorErrors().find("Runtime error: statement 'MAKEDIR' at line 28 in "
                                        "'brisvel.gui': Unable to create directory: "),
            std::string::npos)
      << session.editorErrors();
  EXPECT_EQ(session.editorOutput(), "");
  EXPECT_EQ(session.waitForWindow(0), "");
  // Listing works with 0555 too; removing anything from the folder needs the write permission
  // back.
  chmod(session.home().c_str(), 0755);
  // With -A hidden names are listed too, so neither a settings folder nor a .desktop.conf may have
  // been left behind.
  EXPECT_EQ(common::trim(common::captureProgram({"ls", "-A", session.home()}).output), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableHome,
                         ::testing::Values(HomeCase{"Unset", false, 0755},
                                           HomeCase{"NotWritable", true, 0555}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace robustness
