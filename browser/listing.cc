#include "browser/listing.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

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

enum class Place { kNowhere, kDirs, kFiles };

// Calls visit with each piece of text between line feeds, empty pieces included.
template <typename Visit>
void forEachLine(const std::string& text, Visit visit) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

// "--" so that a path beginning with "-" is never taken for an option.
std::string linkTarget(const std::string& link) {
  return common::trim(common::captureProgram({"readlink", "--", link}).output);
}

// An absolute target as it stands; a relative one from the folder holding the link.
std::string followLink(const std::string& link, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  return link.substr(0, link.rfind('/') + 1) + target;
}

// Which list the entry at candidate belongs in, following links one by one.
Place placeOf(std::string candidate) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat followed;
    struct stat own;
    if (stat(candidate.c_str(), &followed) != 0) return Place::kNowhere;
    if (lstat(candidate.c_str(), &own) != 0) return Place::kNowhere;
    if (S_ISDIR(own.st_mode)) return Place::kDirs;
    if (!S_ISLNK(own.st_mode)) return Place::kFiles;
    candidate = followLink(candidate, linkTarget(candidate));
  }
  return Place::kNowhere;
}

// The lines of names (each ending in a line feed) in sort's order for our locale.
std::string sorted(const std::string& names) {
  return common::trim(common::captureProgram({"sort"}, names).output);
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
  forEachLine(FILEs, [&](const std::string& piece) {
    ++pieces;
    if (passes(piece, extensions)) kept += piece + '\n';
  });
  fSZ = pieces;
  FILEs = kept;
}

void sepDirsFiles() {
  const std::string listing = common::trim(common::captureProgram({"ls", "--", dflPath}).output);
  if (listing.empty()) {
    eFlg = 1;
    return;
  }
  DIRs.clear();
  FILEs.clear();
  int entries = 0;
  forEachLine(listing, [&](const std::string& entry) {
    ++entries;
    if (dflPath.empty() || dflPath.back() != '/') dflPath += '/';
    switch (placeOf(dflPath + entry)) {
      case Place::kDirs:
        DIRs += entry + '\n';
        break;
      case Place::kFiles:
        FILEs += entry + '\n';
        break;
      case Place::kNowhere:
        break;
    }
  });
  itemSZ = entries;
  DIRs = sorted(DIRs);
  options();
  FILEs = sorted(FILEs);
}

}  // namespace browser
