/*
 * Keeps wallpapers in the X server as pixmaps that outlive the connection that drew them. Each is
 * drawn over a connection of its own, which is then closed with its resources retained, beside an
 * unmapped tag window recording pixmap, process id and serial. X can give a freed id out again, so
 * the tag is read back before a held pixmap is published or freed. A picture goes from
 * holdWallpaper through holdDrawn to publishHeld and at last releaseHeld; adoptHeld takes over one
 * that another process tagged, and releaseLeftBehind frees those not shown.
 */
#include "service/x11/held_pixmap.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <atomic>

#include "service/x11/pixel_upload.h"
#include "service/x11/root_background.h"
#include "service/x11/upload_thread.h"
#include "service/x11/x_errors.h"

namespace marvot {
namespace {

constexpr char kTagProperty[] = "_MARVOT_HELD";

// Incremented before use, so the first serial is 1; atomic, so that holds made at once on several
// threads still differ.
std::atomic<unsigned long> lastSerial{0};

struct Tag {
  unsigned long pixmap = None, pid = 0, serial = 0;
};

// One round trip and no error trap: on a window that is gone the request fails and
// Xlib returns a status other than Success.
bool readTag(Display* display, Window window, Tag& tag) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, kTagProperty, False), 0, 3, False,
                         XA_INTEGER, &type, &format, &items, &remaining, &data);
  const bool found = status == Success && type == XA_INTEGER && format == 32 && items == 3;
  if (found) {
    // Xlib hands 32-bit items over as longs.
    const unsigned long* values = reinterpret_cast<unsigned long*>(data);
    tag = {values[0], values[1], values[2]};
  }
  if (data) XFree(data);
  return found;
}

// None also stands for a property that is missing, empty or of another type than PIXMAP.
Pixmap rootProperty(Display* display, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0,
                         1, False, XA_PIXMAP, &type, &format, &items, &remaining, &data);
  Pixmap pixmap = None;
  if (status == Success && type == XA_PIXMAP && format == 32 && items == 1)
    pixmap = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return pixmap;
}

// For a client that has closed with its resources retained, this destroys all of them, so naming
// either the pixmap or the tag window frees both. An id already gone raises an X error, which the
// trap absorbs.
void killClientOf(Display* display, XID resource) {
  ErrorTrap trap(display);
  XKillClient(display, resource);
  trap.failed();
}

void writeTag(Display* display, Window tag, Pixmap pixmap, unsigned long serial) {
  // Format 32 data is passed to Xlib as an array of long, even where a long has 64 bits.
  const long values[3] = {static_cast<long>(pixmap), static_cast<long>(getpid()),
                          static_cast<long>(serial)};
  XChangeProperty(display, tag, XInternAtom(display, kTagProperty, False), XA_INTEGER, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(values), 3);
}

// The tag is a child of the root so that releaseLeftBehind can find it with XQueryTree. InputOnly
// windows must have depth 0 and border 0.
Window makeTag(Display* display, Pixmap pixmap, unsigned long serial) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window tag = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0,
                                   InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
  writeTag(display, tag, pixmap, serial);
  return tag;
}

// The size of a pixmap that exists; false for one that does not.
bool pixmapSize(Display* display, Pixmap pixmap, int& width, int& height) {
  ErrorTrap trap(display);
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  const Status found = XGetGeometry(display, pixmap, &root, &x, &y, &w, &h, &border, &depth);
  if (trap.failed() || !found) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

// Writes held only on success. The trap is declared after the connection and so ends before it
// closes.
bool holdDrawn(const std::string& displayName, int width, int height, const Drawer& draw,
               HeldPixmap& held, std::string& error) {
  const DisplayPtr display = openDisplay(displayName, error);
  if (!display) return false;
  Display* d = display.get();
  ErrorTrap trap(d);
  const Pixmap pixmap = draw(d, error);
  if (pixmap == None) return false;
  const unsigned long serial = ++lastSerial;
  const Window tag = makeTag(d, pixmap, serial);
  // Until this point a failure closes the connection and frees everything with it.
  if (trap.failed()) {
    error = "the X server could not store the wallpaper";
    return false;
  }
  // From here the pixmap and tag survive the close of this connection, and only killClientOf frees
  // them.
  XSetCloseDownMode(d, RetainPermanent);
  XSync(d, False);
  // The cast comes first so the product is computed in size_t: 1920 x 1080 at 4 bytes gives
  // 8294400.
  held = {pixmap, tag,    serial,
          width,  height, static_cast<size_t>(width) * height * bytesPerPixel(d)};
  return true;
}

bool holdWallpaper(const std::string& displayName, int width, int height, const Painter& paint,
                   HeldPixmap& held, std::string& error, Window alsoOnto) {
  return holdDrawn(
      displayName, width, height,
      [&](Display* d, std::string& drawError) {
        const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), width, height,
                                            DefaultDepth(d, DefaultScreen(d)));
        WallpaperUpload upload(d, pixmap, width, alsoOnto);
        PixbufPtr wallpaper;
        {
          // The inner block destroys the sender before finish uses the upload; the picture is
          // declared outside it because finish still needs it.
          UploadThread sender(upload);
          wallpaper =
              paint([&sender](const GdkPixbuf* w, int from, int to) { sender.tell(w, from, to); });
        }
        // On None holdDrawn returns early, and closing its connection frees the pixmap created
        // above.
        return wallpaper && upload.finish(wallpaper.get(), drawError) ? pixmap : None;
      },
      held, error);
}

bool adoptHeld(Display* display, Pixmap pixmap, Window tagWindow, unsigned long pid,
               unsigned long serial, HeldPixmap& held) {
  // Under the grab the picture cannot be freed, nor its id given out again, between the
  // check and the new tag.
  XGrabServer(display);
  Tag tag;
  int width = 0, height = 0;
  const bool theirs = readTag(display, tagWindow, tag) && tag.pixmap == pixmap && tag.pid == pid &&
                      tag.serial == serial && pixmapSize(display, pixmap, width, height);
  if (theirs) {
    // The new tag carries our process id and a serial from our own counter. The former holder's
    // stillHeld then fails, so its releaseHeld leaves the pixmap alone.
    held = {pixmap, tagWindow, ++lastSerial,
            width,  height,    static_cast<size_t>(width) * height * bytesPerPixel(display)};
    writeTag(display, tagWindow, pixmap, held.serial);
  }
  XUngrabServer(display);
  XSync(display, False);
  return theirs;
}

// The id alone proves nothing: if a freed id comes back for a newer hold, its tag says serial 5
// where the old record says 4.
bool stillHeld(Display* display, const HeldPixmap& held) {
  Tag tag;
  return held.pixmap != None && readTag(display, held.tag, tag) && tag.pixmap == held.pixmap &&
         tag.pid == static_cast<unsigned long>(getpid()) && tag.serial == held.serial;
}

void releaseHeld(Display* display, const HeldPixmap& held) {
  if (stillHeld(display, held)) killClientOf(display, held.pixmap);
}

bool publishHeld(Display* display, const HeldPixmap& held, const std::function<bool(Pixmap)>& ours,
                 bool drawnOnRoot) {
  const Window root = DefaultRootWindow(display);
  // Under the grab no other setter can read or change the properties, or kill the
  // pixmap, between our check and our write.
  XGrabServer(display);
  const bool alive = stillHeld(display, held);
  if (alive) {
    const Pixmap kept = rootProperty(display, "ESETROOT_PMAP_ID");
    // Another setter's pixmap is freed only when both root properties name it and it still exists.
    // This is read before publishing, which replaces the properties.
    const bool foreignKept = kept != None && kept != held.pixmap && !ours(kept) &&
                             rootProperty(display, "_XROOTPMAP_ID") == kept &&
                             pixmapExists(display, kept);
    const long marker = static_cast<long>(getpid());
    XChangeProperty(display, root, XInternAtom(display, kPublishMarker, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&marker), 1);
    publishRootPixmap(display, root, held.pixmap, drawnOnRoot);
    // Killed only after the root names our pixmap, so the properties do not point at a freed one.
    if (foreignKept) killClientOf(display, kept);
  }
  XUngrabServer(display);
  // Without the flush the ungrab could wait in Xlib's buffer while other clients stay blocked.
  XFlush(display);
  return alive;
}

size_t bytesPerPixel(Display* display) {
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  // Storage size differs from depth: depth 24 is commonly stored in 32 bits, giving 4 bytes. 32
  // also stands when no format matches.
  int bitsPerPixel = 32;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return static_cast<size_t>(bitsPerPixel) / 8;
}

Pixmap shownRootPixmap(Display* display) { return rootProperty(display, "_XROOTPMAP_ID"); }

// Pixmaps that either root property names are spared, as are our own. An adopted one counts as
// ours, so adoptHeld has to come before this for a pixmap not on the root.
void releaseLeftBehind(Display* display) {
  Window root, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
  const Pixmap shown = shownRootPixmap(display);
  const Pixmap kept = rootProperty(display, "ESETROOT_PMAP_ID");
  for (unsigned i = 0; i < count; ++i) {
    Tag tag;
    if (readTag(display, children[i], tag) && tag.pid != static_cast<unsigned long>(getpid()) &&
        tag.pixmap != shown && tag.pixmap != kept)
      killClientOf(display, children[i]);
  }
  if (children) XFree(children);
}

}  // namespace marvot
