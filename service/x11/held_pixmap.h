#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "service/x11/pixel_upload.h"

// Wallpaper pixmaps kept in the X server by clients of their own.
//
// Setters agree that the pixmap ESETROOT_PMAP_ID names may be freed by the next setter
// with XKillClient, which ends every resource of the client that made it. A pixmap made
// on the watcher's own connection would take the watcher with it, so each one is made on
// a short-lived connection that closes in RetainPermanent mode: killing it frees that
// pixmap and nothing else. Beside the pixmap the same client keeps an unmapped window,
// its tag, whose property names the pixmap, this process and a serial number; the tag
// tells a pixmap of ours that still exists from one that was freed and whose id went
// to another client since.
namespace marvot {

struct HeldPixmap {
  Pixmap pixmap = None;
  Window tag = None;
  unsigned long serial = 0;  // unique within this process
  int width = 0, height = 0;
  size_t bytes = 0;  // what the server spends on the pixmap
};

// Holds the width × height wallpaper that paint makes in a new pixmap of the default
// screen's depth on a connection of its own to displayName, filled as paint finishes
// rows, and alsoOnto too when given (the root, which then shows each strip as soon as it
// is in). False when paint makes nothing, and with a one-line message when the server
// refuses.
bool holdWallpaper(const std::string& displayName, int width, int height, const Painter& paint,
                   HeldPixmap& held, std::string& error, Window alsoOnto = None);

// Makes a width x height pixmap of the default screen's depth on the connection given and
// fills it; None, with a one-line message or none, when it could not.
using Drawer = std::function<Pixmap(Display* display, std::string& error)>;

// Holds the width x height pixmap that draw makes, as holdWallpaper does.
bool holdDrawn(const std::string& displayName, int width, int height, const Drawer& draw,
               HeldPixmap& held, std::string& error);

// Takes over the picture another process of ours holds: pixmap, its tag window, and the
// pid and serial that tag must name. The tag is rewritten to name this process, so the
// picture is ours from now on exactly as if we had made it. False when the tag says
// otherwise (the picture was freed, or its id given to someone else).
bool adoptHeld(Display* display, Pixmap pixmap, Window tag, unsigned long pid, unsigned long serial,
               HeldPixmap& held);

// True when held's pixmap still exists as this process made it.
bool stillHeld(Display* display, const HeldPixmap& held);

// Frees held's pixmap by ending its client; nothing when it no longer exists.
void releaseHeld(Display* display, const HeldPixmap& held);

// Written on the root just before the two wallpaper properties, in the same grab, by every
// publish of ours: the next two changes of those properties are then ours, and any other
// change is another setter's.
constexpr char kPublishMarker[] = "_MARVOT_PUBLISHING";

// Shows held as the root background of the default screen, under a server grab: checks
// that it still exists (false when not), names it in _XROOTPMAP_ID and ESETROOT_PMAP_ID,
// makes it the background and repaints (only where needed when drawnOnRoot, as for
// publishRootPixmap). The pixmap the previous setter kept is freed as setters agree,
// unless ours says it is one of this process's own.
bool publishHeld(Display* display, const HeldPixmap& held, const std::function<bool(Pixmap)>& ours,
                 bool drawnOnRoot = false);

// What the server spends on one pixel of a pixmap of the default screen's depth.
size_t bytesPerPixel(Display* display);

// The pixmap _XROOTPMAP_ID names on the default screen; None when there is none.
Pixmap shownRootPixmap(Display* display);

// Frees every pixmap that watcher processes other than this one left held (found by their
// tags), except the one the root shows: a watcher that was killed cannot free its own.
void releaseLeftBehind(Display* display);

}  // namespace marvot
