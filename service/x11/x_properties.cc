/*
 * Each reader turns the property name into an atom, fetches the value under an ErrorTrap and frees
 * Xlib's buffer on every return. The caller's variable is written only after the checks pass, so
 * on false it keeps its old content.
 */
#include "service/x11/x_properties.h"

#include <X11/Xatom.h>

#include "service/x11/x_errors.h"

namespace marvot {
namespace {

// Releases what XGetWindowProperty returned.
struct PropertyData {
  unsigned char* bytes = nullptr;
  ~PropertyData() {
    if (bytes) XFree(bytes);
  }
};

// Property values longer than this are not ours to read (in 32-bit units).
constexpr long kMaxPropertyLength = 1 << 16;

}  // namespace

bool readLongProperty(Display* display, Window window, const char* property, Atom type,
                      unsigned long& value) {
  ErrorTrap trap(display);
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  PropertyData data;
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1, False, type,
                         &actualType, &format, &items, &remaining, &data.bytes);
  // A missing property or one of another type still comes back as Success, so the type and format
  // have to be compared as well. The item count guards the read of element 0 below.
  if (trap.failed() || status != Success || actualType != type || format != 32 || items < 1)
    return false;
  // Xlib hands 32-bit items over as longs.
  value = reinterpret_cast<unsigned long*>(data.bytes)[0];
  return true;
}

bool readTextProperty(Display* display, Window window, const char* property, Atom type,
                      std::string& value) {
  ErrorTrap trap(display);
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  PropertyData data;
  const int status = XGetWindowProperty(display, window, XInternAtom(display, property, False), 0,
                                        kMaxPropertyLength, False, type, &actualType, &format,
                                        &items, &remaining, &data.bytes);
  if (trap.failed() || status != Success || actualType != type || format != 8) return false;
  // The length comes from items, not from a terminating zero, so zero bytes inside the value are
  // kept and an empty property gives true with an empty string.
  value.assign(reinterpret_cast<const char*>(data.bytes), items);
  return true;
}

}  // namespace marvot
