#include "browser/listing.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "browser/state.h"
#include "common/command.h"
#include "common/trim.h"

namespace browser {
namespace {

struct TypeFilter {
  const char* letter;
  const char* extensions;
};

constexpr TypeFilter kTypeFilters[] = {
    {"i", " jpg jpeg png xpm svg ico bmp tif gif "},
    {"d", " txt pdf doc docx xml htm html pps ppt csv "},
    {"a", " mp3 mp2 wma ogg aac ac3 flac m4a wav m4a m4b m3u m1a mka mpa pcm midi mid m4p m4r "},
    {"v",
     " mp4 m4v ogm wmv wmx mpe mpeg mpg avi vob mov qt mpeg-1 mpeg-2 mp2v m2v m2s mpa mp2 m2a asf "
     "asx swf "},
};

// The kernel gives up after 40 links; so do we. Link text is trimmed before it
// is followed, so a chain the kernel resolves can still cycle here for ever.
constexpr int kMaxLinkHops = 40;

// readlink children started at once: their start-up, not their work, is what
// a folder of many links waits for.
constexpr size_t kParallelReadlinks = 8;

enum class Place { kNowhere, kDirs, kFiles, kLink };

// An absolute target as it stands; a relative one from the folder holding the link.
std::string followLink(const std::string& link, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  return link.substr(0, link.rfind('/') + 1) + target;
}

// What candidate is without following a link. A name that is no link exists
// when lstat finds it, so only links need the existence test that follows them
// (which fails for dangling links and loops).
Place ownPlace(const std::string& candidate) {
  struct stat own;
  if (lstat(candidate.c_str(), &own) != 0) return Place::kNowhere;
  if (S_ISDIR(own.st_mode)) return Place::kDirs;
  if (!S_ISLNK(own.st_mode)) return Place::kFiles;
  struct stat followed;
  return stat(candidate.c_str(), &followed) == 0 ? Place::kLink : Place::kNowhere;
}

void add(Place place, const std::string& entry) {
  if (place == Place::kDirs) DIRs += entry + '\0';
  if (place == Place::kFiles) FILEs += entry + '\0';
}

// Calls visit with each piece of text between NUL bytes, the last one included.
template <typename Visit>
void forEachEntry(const std::string& text, Visit visit) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\0', start);
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

struct PendingLink {
  std::string entry;  // the name listed, whatever the link leads to
  std::string link;
};

// Follows the links one hop per round, all links of a round read at once; the
// lists are sorted afterwards, so the order in which entries land does not matter.
void followLinks(std::vector<PendingLink> links) {
  for (int hop = 0; hop < kMaxLinkHops && !links.empty(); ++hop) {
    std::vector<std::vector<std::string>> readlinks;
    // "--" so that a path beginning with "-" is never taken for an option.
    for (const auto& pending : links) readlinks.push_back({"readlink", "--", pending.link});
    const auto targets = common::captureEach(readlinks, kParallelReadlinks);
    std::vector<PendingLink> further;
    for (size_t i = 0; i < links.size(); ++i) {
      const std::string next = followLink(links[i].link, common::trim(targets[i].output));
      const Place place = ownPlace(next);
      if (place == Place::kLink) {
        further.push_back({links[i].entry, next});
      } else {
        add(place, links[i].entry);
      }
    }
    links.swap(further);
  }
}

// The names (each ending in a NUL byte) in sort's order for our locale.
std::string sorted(const std::string& names) {
  return common::captureProgram({"sort", "-z"}, names).output;
}

bool passes(const std::string& name, const char* extensions) {
  const size_t dot = name.rfind('.');
  const std::string tail = dot == std::string::npos ? name : name.substr(dot + 1);
  return std::strstr(extensions, (" " + tail + " ").c_str()) != nullptr;
}

}  // namespace

const char* extensionList(const std::string& filter) {
  for (const auto& typeFilter : kTypeFilters) {
    if (filter == typeFilter.letter) return typeFilter.extensions;
  }
  return nullptr;
}

void options() {
  const char* extensions = extensionList(Filter);
  if (!extensions) return;
  std::string kept;
  int pieces = 0;
  forEachEntry(FILEs, [&](const std::string& piece) {
    ++pieces;
    if (passes(piece, extensions)) kept += piece + '\0';
  });
  fSZ = pieces;
  FILEs = kept;
}

void sepDirsFiles() {
  // The user's QUOTING_STYLE (shell-always, escape, c) makes ls quote names even
  // into a pipe; the names must come as they are. Each ends in a NUL byte, the one
  // byte no name holds, so a name with a line feed comes whole.
  const std::string listing =
      common::captureProgram({"ls", "--zero", "--", dflPath}, "", {"QUOTING_STYLE=literal"}).output;
  if (listing.empty()) {
    eFlg = 1;
    return;
  }
  DIRs.clear();
  FILEs.clear();
  int entries = 0;
  std::vector<PendingLink> links;
  forEachEntry(listing.substr(0, listing.size() - 1), [&](const std::string& entry) {
    ++entries;
    if (dflPath.empty() || dflPath.back() != '/') dflPath += '/';
    const std::string candidate = dflPath + entry;
    const Place place = ownPlace(candidate);
    if (place == Place::kLink) {
      links.push_back({entry, candidate});
    } else {
      add(place, entry);
    }
  });
  followLinks(std::move(links));
  itemSZ = entries;
  DIRs = sorted(DIRs);
  options();
  FILEs = sorted(FILEs);
}

}  // namespace browser
