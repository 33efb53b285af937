// The shell drivers' settings on GSettings' keyfile store in a home of the test's own: what
// is saved, shown and given back, as a shell would read it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "service/shells/cinnamon.h"
#include "service/shells/flashback.h"
#include "service/shells/gnome.h"
#include "service/shells/settings_keys.h"
#include "service/x11/desktop_backup.h"
#include "service/x11/desktop_follower.h"
#include "tests/support/temp_dir.h"

namespace {

using marvot::Mode;
using marvot::shells::ShellDriver;

// One row of the table the tests loop over: a driver's functions beside the schema and keys that
// show their effect. The values are GVariant text as get() prints it, so a string carries its
// inner quotes ('none') and a boolean does not (false).
struct Driver {
  ShellDriver driver;
  const char* schema;                  // the background schema
  const char *otherSchema, *otherKey;  // the key held while driven, or null
  const char* drivenValue;
  const char* userValue;  // another value of that key, as a user may choose it
};

// Rows are filled by position, so each must keep the field order. The gnome row holds no second
// key: its last four fields are null, and the tests check otherSchema before they touch the other
// three.
const Driver kDrivers[] = {
    {{"gnome", marvot::shells::gnome::running, marvot::shells::gnome::screens,
      marvot::shells::gnome::save, marvot::shells::gnome::show, marvot::shells::gnome::giveBack},
     "org.gnome.desktop.background",
     nullptr,
     nullptr,
     nullptr,
     nullptr},
    {{"flashback", marvot::shells::flashback::running, marvot::shells::flashback::screens,
      marvot::shells::flashback::save, marvot::shells::flashback::show,
      marvot::shells::flashback::giveBack},
     "org.gnome.desktop.background",
     "org.gnome.gnome-flashback.desktop.background",
     "fade",
     "false",
     "true"},
    {{"cinnamon", marvot::shells::cinnamon::running, marvot::shells::cinnamon::screens,
      marvot::shells::cinnamon::save, marvot::shells::cinnamon::show,
      marvot::shells::cinnamon::giveBack},
     "org.cinnamon.desktop.background",
     "org.cinnamon.muffin",
     "background-transition",
     "'none'",
     "'fade-in'"},
};

// GSettings' own store in a file of the test's home, which the test reads as a shell would.
class ShellSettings : public ::testing::Test {
 protected:
  // Reads the value in force, the user's or else the schema's default, through a new GSettings
  // object on each call. GSettings aborts the process on a schema or key that is not installed, so
  // optional keys need a check first.
  static std::string get(const std::string& schema, const std::string& key) {
    GSettings* settings = g_settings_new(schema.c_str());
    GVariant* value = g_settings_get_value(settings, key.c_str());
    gchar* text = g_variant_print(value, FALSE);
    const std::string printed = text;
    g_free(text);
    g_variant_unref(value);
    g_object_unref(settings);
    return printed;
  }

  // Tells a written value from a default, which get() cannot do when the two are equal: GSettings
  // returns null here for a key nobody has set.
  static bool userSet(const std::string& schema, const std::string& key) {
    GSettings* settings = g_settings_new(schema.c_str());
    GVariant* value = g_settings_get_user_value(settings, key.c_str());
    if (value) g_variant_unref(value);
    g_object_unref(settings);
    return value != nullptr;
  }

  // The type comes from the text alone: "true" parses as a boolean, "'zoom'" as a string. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  static void set(const std::string& schema, const std::string& key, const std::string& text) {
    GSettings* settings = g_settings_new(schema.c_str());
    GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(value) << text;
    g_settings_set_value(settings, key.c_str(), value);
    // g_variant_parse returns a full reference, not a floating one, so g_settings_set_value does
    // not take it over and it is released here.
    g_variant_unref(value);
    // Waits until the write has reached the store, so that the driver called next reads it.
    g_settings_sync();
    g_object_unref(settings);
  }

  // The file a picture-uri value names, as a shell opens it.
  static std::string fileOf(const std::string& uriText) {
    GVariant* value =
        g_variant_parse(G_VARIANT_TYPE_STRING, uriText.c_str(), nullptr, nullptr, nullptr);
    gchar* file = value
                      ? g_filename_from_uri(g_variant_get_string(value, nullptr), nullptr, nullptr)
                      : nullptr;
    const std::string path = file ? file : "";
    g_free(file);
    if (value) g_variant_unref(value);
    return path;
  }

  // Declared first because the variables below take their paths from it; members are destroyed in
  // reverse order, so the folder also outlives them.
  testsupport::TempDir home_;
  testsupport::ScopedEnv homeVariable_{"HOME", home_.path()};
  testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
  testsupport::ScopedEnv backend_{"GSETTINGS_BACKEND", "keyfile"};
};

TEST_F(ShellSettings, EachDriverShowsTheEntryAndGivesTheUsersValuesBackExactly) {
  // The rows share one home, and gnome and flashback one schema, so the flashback round starts
  // from what gnome's give-back left.
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.driver.name);
    // The user chose a fitting and a colour; the picture and the rest are the defaults.
    set(d.schema, "picture-options", "'zoom'");
    set(d.schema, "primary-color", "'#123456'");
    const std::string defaultPicture = get(d.schema, "picture-uri");
    const std::vector<marvot::SavedSetting> saved = d.driver.save();

    marvot::Choice choice;
    choice.mode = Mode::kCenter;
    // A space, both kinds of quote and a backslash: characters that break a value pasted unescaped
    // into GVariant text or a URI. No such file is created; only the settings are checked.
    choice.image = home_ / "it's a \\ \"pic\".png";
    std::string error;
    ASSERT_TRUE(d.driver.show(0, choice, error)) << error;
    EXPECT_EQ(fileOf(get(d.schema, "picture-uri")), choice.image);
    // Not every schema has the dark variant, and get() on a missing key would end the test
    // program.
    if (marvot::shells::keyInstalled(d.schema, "picture-uri-dark")) {
      EXPECT_EQ(fileOf(get(d.schema, "picture-uri-dark")), choice.image);
    }
    EXPECT_EQ(get(d.schema, "picture-options"), "'centered'");
    EXPECT_EQ(get(d.schema, "primary-color"), "'#000000'");
    if (d.otherSchema) {
      EXPECT_EQ(get(d.otherSchema, d.otherKey), d.drivenValue);
    }

    d.driver.giveBack(saved);
    EXPECT_EQ(get(d.schema, "picture-options"), "'zoom'");
    EXPECT_EQ(get(d.schema, "primary-color"), "'#123456'");
    // The value alone would also match if 'zoom' were the default; this proves it was written back
    // as the user's own.
    EXPECT_TRUE(userSet(d.schema, "picture-options"));
    // Never set by the user: reset, so that a later change of the default reaches them.
    EXPECT_EQ(get(d.schema, "picture-uri"), defaultPicture);
    EXPECT_FALSE(userSet(d.schema, "picture-uri"));
    EXPECT_FALSE(userSet(d.schema, "color-shading-type"));
    if (d.otherSchema) {
      EXPECT_FALSE(userSet(d.otherSchema, d.otherKey));
    }
  }
}

TEST_F(ShellSettings, EveryKeyShowChangesIsSaved) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.driver.name);
    // A key left out of the saved set would keep the service's value after give-back.
    set(d.schema, "color-shading-type", "'vertical'");
    // The fifth letter picks the row: 'c' in org.cinnamon.muffin, 'g' in
    // org.gnome.gnome-flashback. The value set is the row's userValue, which must come back below.
    if (d.otherSchema)
      set(d.otherSchema, d.otherKey, d.otherSchema[4] == 'c' ? "'fade-in'" : "true");
    const std::vector<marvot::SavedSetting> saved = d.driver.save();
    marvot::Choice choice;
    choice.image = home_ / "a.png";
    std::string error;
    ASSERT_TRUE(d.driver.show(0, choice, error)) << error;
    d.driver.giveBack(saved);
    EXPECT_EQ(get(d.schema, "color-shading-type"), "'vertical'");
    if (d.otherSchema) {
      EXPECT_EQ(get(d.otherSchema, d.otherKey), d.userValue);
    }
    EXPECT_FALSE(userSet(d.schema, "picture-uri"));
    EXPECT_FALSE(userSet(d.schema, "picture-options"));
  }
}

TEST_F(ShellSettings, EachModeBecomesTheShellsOwnFitting) {
  const struct {
    Mode mode;
    const char* option;
  } cases[] = {{Mode::kScale, "'scaled'"},
               {Mode::kStretch, "'stretched'"},
               {Mode::kCenter, "'centered'"},
               {Mode::kTile, "'wallpaper'"}};
  // Nothing is given back between cases. Neighbouring options differ, also from one row's last
  // ('wallpaper') to the next row's first ('scaled'), so a show that wrote nothing would fail.
  for (const Driver& d : kDrivers)
    for (const auto& c : cases) {
      marvot::Choice choice;
      choice.mode = c.mode;
      choice.image = home_ / "a.png";
      std::string error;
      ASSERT_TRUE(d.driver.show(0, choice, error)) << error;
      EXPECT_EQ(get(d.schema, "picture-options"), c.option) << d.driver.name;
    }
}

TEST_F(ShellSettings, AKilledWatchersShellSettingsComeBackFromTheBackup) {
  set("org.gnome.desktop.background", "picture-options", "'spanned'");
  // The new home is empty, and the backup needs its folder before it can be written.
  ASSERT_EQ(mkdir((home_ / ".brisvel").c_str(), 0700), 0);
  const std::vector<marvot::SavedSetting> saved = marvot::shells::gnome::save();
  std::string error;
  // Written before show changes anything, so a watcher killed at any later moment leaves the
  // user's values on disk.
  ASSERT_TRUE(marvot::writeBackup(saved, error)) << error;
  marvot::Choice choice;
  choice.image = home_ / "a.png";
  ASSERT_TRUE(marvot::shells::gnome::show(0, choice, error)) << error;

  // Takes no list of values: what comes back can only have been read from the file.
  marvot::giveBackDesktopSettings();
  EXPECT_EQ(get("org.gnome.desktop.background", "picture-options"), "'spanned'");
  EXPECT_FALSE(userSet("org.gnome.desktop.background", "picture-uri"));
  EXPECT_FALSE(testsupport::exists(marvot::backupPath()));
}

// Outside the fixture, which would choose the keyfile store. The memory store lives inside one
// process, so a shell would never see what is written there, and show has to fail instead of
// reporting success.
TEST(ShellSettingsStore, ASettingsStoreNoShellSharesIsNamedWithTheFix) {
  testsupport::TempDir home;
  testsupport::ScopedEnv homeVariable("HOME", home.path());
  testsupport::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  marvot::Choice choice;
  choice.image = home / "a.png";
  std::string error;
  EXPECT_FALSE(marvot::shells::gnome::show(0, choice, error));
  // Only the package name is looked for, so the rest of the message may be reworded freely.
  EXPECT_NE(error.find("dconf-gsettings-backend"), std::string::npos) << error;
}

}  // namespace
