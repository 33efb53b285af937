#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>

namespace marvot {

// Gives image (made by XShmCreateImage with &segment) a private 0600 segment of bytes as
// its data and has the server attach it. The segment is marked for removal at once, so it
// goes with its last detach even when this process ends in the middle (a lost connection
// ends it on the spot); Linux still lets the server attach a segment so marked. False when
// any step failed: a server on another host, or one that may not read our memory, refuses
// the attach. segment.shmaddr then holds what shmat gave, for the caller to detach.
bool attachSharedSegment(Display* display, XImage* image, XShmSegmentInfo& segment, size_t bytes);

}  // namespace marvot
