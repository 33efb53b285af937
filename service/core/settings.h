#pragma once

#include <string>

// The service's settings in $HOME/.desktop.conf: its switch, which the editor keeps, and
// the budgets of the watcher's cache and of the pictures kept on disk. The file is read as data:
// nothing in it is ever run.
namespace marvot {

// $HOME/.desktop.conf
std::string settingsPath();

// The Run value of the settings file, read with the list format's own reader; empty when
// the file is missing, and empty after a message when it cannot be read (a FIFO, a device
// or a folder is not read at all), the message said once until the file is read again.
std::string runValue();

// True when Run is exactly "on".
bool serviceOn();

// The most server memory the watcher keeps rendered wallpapers in, in MiB, when no line
// sets CacheMiB to a whole number.
constexpr size_t kDefaultCacheMiB = 256;

// The cache budget a settings text gives, in bytes: CacheMiB MiB (0 keeps only the
// wallpaper shown, more than 65536 is taken as 65536), else kDefaultCacheMiB.
size_t cacheBudgetOf(const std::string& settingsText);

// The cache budget of the settings file, in bytes; the default when it cannot be read.
size_t cacheBudget();

// The most disk space the pictures shown last are kept rendered in (disk_cache.h), in MiB,
// when no line sets DiskCacheMiB to a whole number: the first show of a login needs one
// picture per screen, and this holds 4 at 3840 x 2160 (31.6 MiB each in the backends' 32-bit
// pixels) or 16 at 1920 x 1080, so a changed screen or a desktop other than the first still
// starts from disk.
constexpr size_t kDefaultDiskCacheMiB = 128;

// The disk budget a settings text gives, in bytes: DiskCacheMiB MiB (0 keeps nothing on
// disk, more than 65536 is taken as 65536), else kDefaultDiskCacheMiB.
size_t diskCacheBudgetOf(const std::string& settingsText);

// The disk budget of the settings file, in bytes; the default when it cannot be read.
size_t diskCacheBudget();

}  // namespace marvot
