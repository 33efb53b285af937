#pragma once

#include <X11/Xlib.h>

#include <string>

// Reading window properties without leaking Xlib's buffers.
namespace marvot {

// The first 32-bit item of window's property of this type; false when it is absent,
// of another type or format, or the window does not exist.
bool readLongProperty(Display* display, Window window, const char* property, Atom type,
                      unsigned long& value);

// The whole 8-bit property of this type; false when it is absent or of another type.
bool readTextProperty(Display* display, Window window, const char* property, Atom type,
                      std::string& value);

}  // namespace marvot
