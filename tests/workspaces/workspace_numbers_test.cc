// Desktop numbers from the workspace list the i3 IPC gives, and its message framing.
#include "service/workspaces/workspace_numbers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "service/workspaces/i3_ipc.h"

namespace marvot::workspaces {
namespace {

TEST(WorkspaceNumbersTest, DesktopsAreNumbersLessOneOrPositionsForUnnumbered) {
  const std::string reply = R"([
    {"num": 3, "name": "3", "output": "DP-1", "visible": true, "focused": false},
    {"num": -1, "name": "mail", "output": "DP-1", "visible": false, "focused": false},
    {"num": 7, "name": "7: web", "output": "HDMI-A-1", "visible": true, "focused": true,
     "rect": {"x": 0}},
    {"num": 1, "name": "1", "output": "HDMI-A-1", "visible": false, "focused": false}
  ])";
  std::vector<Workspace> workspaces;
  ASSERT_TRUE(parseWorkspaces(reply, workspaces));
  ASSERT_EQ(workspaces.size(), 4u);
  // Number 3 gives desktop 2, 7 gives 6 and 1 gives 0; "mail" has number -1, so its index in the
  // reply, 1, is used. The size assertion above keeps the loop within these four values.
  const long expected[] = {2, 1, 6, 0};
  for (size_t i = 0; i < workspaces.size(); ++i) EXPECT_EQ(desktopOf(workspaces, i), expected[i]);
  const Visible visible = visibleDesktops(workspaces);
  EXPECT_EQ(visible.byOutput, (std::map<std::string, long>{{"DP-1", 2}, {"HDMI-A-1", 6}}));
  EXPECT_EQ(visible.focused, 6);
  // Desktops count from 0, so the highest, 6, makes seven even though the reply lists four
  // workspaces. Names are indexed by desktop, with empty strings at the gaps 3, 4 and 5.
  EXPECT_EQ(visible.count, 7);
  EXPECT_EQ(visible.names, (std::vector<std::string>{"1", "mail", "3", "", "", "", "7: web"}));
}

TEST(WorkspaceNumbersTest, UnreadableRepliesAreRefusedAndOddFieldsIgnored) {
  std::vector<Workspace> workspaces;
  // Refusal covers valid JSON of the wrong shape, such as an object or an array of plain numbers,
  // as well as empty and cut-off text.
  for (const char* bad : {"", "{}", "[1, 2]", "[{\"num\": 1", "null"})
    EXPECT_FALSE(parseWorkspaces(bad, workspaces)) << bad;
  ASSERT_TRUE(parseWorkspaces(
      R"([{"num": "2", "name": 5, "visible": "yes", "output": null, "focused": true}])",
      workspaces));
  // A number given as a string counts as unnumbered, the same -1 that i3 sends for a named
  // workspace.
  EXPECT_EQ(workspaces[0].number, -1);
  EXPECT_EQ(workspaces[0].name, "");
  EXPECT_FALSE(workspaces[0].visible);
  EXPECT_TRUE(workspaces[0].focused);
  // A huge number is no desktop to render: its position stands in.
  ASSERT_TRUE(parseWorkspaces(R"([{"num": 99999999999}])", workspaces));
  EXPECT_EQ(desktopOf(workspaces, 0), 0);
}

TEST(I3IpcTest, MessagesAreMagicLengthTypeAndPayload) {
  const std::string message = ipc::encode(ipc::kSubscribe, R"(["workspace"])");
  // Six bytes of magic, two 4-byte integers, then the 13 characters of the payload.
  ASSERT_EQ(message.size(), 6u + 8u + 13u);
  EXPECT_EQ(message.substr(0, 6), "i3-ipc");
  std::uint32_t length = 0, type = 0;
  // The integers start at offsets 6 and 10 in host byte order; memcpy avoids a misaligned read.
  std::memcpy(&length, message.data() + 6, 4);
  std::memcpy(&type, message.data() + 10, 4);
  EXPECT_EQ(length, 13u);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(message.substr(14), R"(["workspace"])");
}

}  // namespace
}  // namespace marvot::workspaces
