#pragma once

#include <string>
#include <vector>

// The toolkit functions vendril uses, bound at run time from the libraries'
// file names so that the program itself links neither GTK+ nor GDK-Pixbuf.
namespace scaler {

// Opaque to vendril: only the toolkit looks inside.
struct Pixbuf;

// The toolkit's error record, whose layout is part of its stable interface.
struct GError {
  unsigned domain;
  int code;
  char* message;
};

// One item of the toolkit's singly linked list, also a stable layout.
struct ListItem {
  void* data;
  ListItem* next;
};

// GDK_INTERP_HYPER, the interpolation every scale uses.
constexpr int kInterpHyper = 3;

struct Toolkit {
  void (*gtk_init)(int* argc, char*** argv);
  void (*gtk_exit)(int status);
  Pixbuf* (*gdk_pixbuf_scale_simple)(const Pixbuf* source, int width, int height,
                                     int interpolation);
  int (*gdk_pixbuf_get_width)(const Pixbuf* pixbuf);
  int (*gdk_pixbuf_get_height)(const Pixbuf* pixbuf);
  Pixbuf* (*gdk_pixbuf_new_from_file)(const char* path, GError** error);
  // Option keys and values follow error, ended by a null pointer.
  int (*gdk_pixbuf_save)(Pixbuf* pixbuf, const char* path, const char* type, GError** error, ...);
  void (*g_object_unref)(void* object);
  // Not one of the functions binding requires: null when the library lacks it,
  // and an error record is then left to the end of the process.
  void (*g_error_free)(GError* error);
  // Neither are these: without them every option is handed to the writer and every image
  // saved as it is.
  Pixbuf* (*gdk_pixbuf_add_alpha)(const Pixbuf* pixbuf, int substitute, unsigned char red,
                                  unsigned char green, unsigned char blue);
  ListItem* (*gdk_pixbuf_get_formats)();
  char* (*gdk_pixbuf_format_get_name)(void* format);
  int (*gdk_pixbuf_format_is_save_option_supported)(void* format, const char* key);
  void (*g_slist_free)(ListItem* list);
  void (*g_free)(void* memory);
};

// One library file and the functions looked up in it, in order.
struct LibraryFile {
  std::string file;
  std::vector<std::string> functions;
};

// The three toolkit libraries and their eight functions.
const std::vector<LibraryFile>& toolkitLibraries();

// Opens each library (lazy binding, never closed) and looks up its functions in
// order; stops at the first failure. On success found holds every address in order.
bool lookUpAll(const std::vector<LibraryFile>& libraries, std::vector<void*>& found);

// Binds toolkitLibraries() into toolkit(); false when a library or function is missing.
bool bindLibraries();

// The bound functions; valid after bindLibraries() returned true.
const Toolkit& toolkit();

// Whether the toolkit's writer of type ("png", "tiff", ...) takes the save option key. Not
// every build of the image library's writers takes the same options, and one that does not
// complains of the key and writes the file its own way. True when the toolkit cannot tell.
bool writerTakesOption(const std::string& type, const std::string& key);

// The one line shown when binding fails, whichever part was missing.
const std::string& missingLibraryMessage();

}  // namespace scaler
