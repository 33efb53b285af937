/*
 * Loads the toolkit at run time and keeps its function pointers in one table shared by the whole
 * program. bindLibraries fills the table and must return true before anything is called through
 * toolkit(). Eight functions are required; the others may stay null, and callers test for that.
 */
#include "scaler/libraries.h"

#include <dlfcn.h>

namespace scaler {
namespace {

// Static storage starts zeroed, so each pointer is null until it is bound.
Toolkit boundToolkit;

// The cast takes the slot's type on trust: an address put in the wrong slot compiles and fails
// only when called.
template <typename Function>
void assign(Function& slot, void* address) {
  slot = reinterpret_cast<Function>(address);
}

}  // namespace

const std::vector<LibraryFile>& toolkitLibraries() {
  // bindLibraries picks the addresses by position, so adding or moving a name here shifts the
  // indexes it uses.
  static const std::vector<LibraryFile> libraries = {
      {"libgtk-x11-2.0.so.0", {"gtk_init", "gtk_exit"}},
      {"libgdk_pixbuf-2.0.so.0",
       {"gdk_pixbuf_scale_simple", "gdk_pixbuf_get_width", "gdk_pixbuf_get_height",
        "gdk_pixbuf_new_from_file", "gdk_pixbuf_save"}},
      {"libgobject-2.0.so.0", {"g_object_unref"}},
  };
  return libraries;
}

bool lookUpAll(const std::vector<LibraryFile>& libraries, std::vector<void*>& found) {
  found.clear();
  for (const auto& library : libraries) {
    void* handle = dlopen(library.file.c_str(), RTLD_LAZY);
    if (!handle) return false;
    for (const auto& function : library.functions) {
      void* address = dlsym(handle, function.c_str());
      if (!address) return false;
      found.push_back(address);
    }
  }
  return true;
}

bool bindLibraries() {
  std::vector<void*> found;
  // Nothing is assigned until every required function is found, so a failure leaves the table
  // untouched.
  if (!lookUpAll(toolkitLibraries(), found)) return false;
  // The order of toolkitLibraries().
  assign(boundToolkit.gtk_init, found[0]);
  assign(boundToolkit.gtk_exit, found[1]);
  assign(boundToolkit.gdk_pixbuf_scale_simple, found[2]);
  assign(boundToolkit.gdk_pixbuf_get_width, found[3]);
  assign(boundToolkit.gdk_pixbuf_get_height, found[4]);
  assign(boundToolkit.gdk_pixbuf_new_from_file, found[5]);
  assign(boundToolkit.gdk_pixbuf_save, found[6]);
  assign(boundToolkit.g_object_unref, found[7]);
  // From the object library's own dependencies, where the toolkit's errors are made.
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (gobject) {
    assign(boundToolkit.g_error_free, dlsym(gobject, "g_error_free"));
    assign(boundToolkit.g_slist_free, dlsym(gobject, "g_slist_free"));
    assign(boundToolkit.g_free, dlsym(gobject, "g_free"));
  }
  // RTLD_NOLOAD only returns a library that is already loaded. A name dlsym cannot find leaves its
  // slot null, which does not make binding fail.
  void* pixbuf = dlopen("libgdk_pixbuf-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (pixbuf) {
    assign(boundToolkit.gdk_pixbuf_add_alpha, dlsym(pixbuf, "gdk_pixbuf_add_alpha"));
    assign(boundToolkit.gdk_pixbuf_get_formats, dlsym(pixbuf, "gdk_pixbuf_get_formats"));
    assign(boundToolkit.gdk_pixbuf_format_get_name, dlsym(pixbuf, "gdk_pixbuf_format_get_name"));
    assign(boundToolkit.gdk_pixbuf_format_is_save_option_supported,
           dlsym(pixbuf, "gdk_pixbuf_format_is_save_option_supported"));
  }
  return true;
}

const Toolkit& toolkit() { return boundToolkit; }

bool writerTakesOption(const std::string& type, const std::string& key) {
  const Toolkit& tk = boundToolkit;
  // One missing function is enough to give up asking; true then lets the option go to the writer
  // unchecked.
  if (!tk.gdk_pixbuf_get_formats || !tk.gdk_pixbuf_format_get_name ||
      !tk.gdk_pixbuf_format_is_save_option_supported || !tk.g_slist_free || !tk.g_free)
    return true;
  // Stays true when no format has this name.
  bool takes = true;
  ListItem* formats = tk.gdk_pixbuf_get_formats();
  for (ListItem* item = formats; item; item = item->next) {
    // The name is a copy for the caller to free, so it is compared before g_free. The formats
    // themselves belong to the toolkit, and only the list is freed at the end.
    char* name = tk.gdk_pixbuf_format_get_name(item->data);
    const bool named = name && type == name;
    tk.g_free(name);
    // Where several loaders know a format, the toolkit saves with the first of that name.
    if (named) {
      takes = tk.gdk_pixbuf_format_is_save_option_supported(item->data, key.c_str()) != 0;
      break;
    }
  }
  tk.g_slist_free(formats);
  return takes;
}

const std::string& missingLibraryMessage() {
  static const std::string message =
      "GTK library libgtk-x11-2.0.so.0 is not available on this platform!\n";
  return message;
}

}  // namespace scaler
