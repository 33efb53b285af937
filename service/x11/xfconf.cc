/*
 * Talks to the xfconf daemon over D-Bus, turning its typed values into text and text back into
 * typed values. Reads unwrap the variant a reply carries and print it by its type, while writes
 * first parse the text under a type word and send nothing when it does not fit. Writing in the
 * type already stored joins the two: it reads the present value, takes its type word and then
 * writes. No state is kept between calls, so each one asks the store afresh.
 */
#include "service/x11/xfconf.h"

#include <gio/gio.h>

#include <cstdlib>

#include "service/shells/bus_call.h"

namespace marvot::xfconf {
namespace {

constexpr char kName[] = "org.xfce.Xfconf";
constexpr char kPath[] = "/org/xfce/Xfconf";
constexpr char kInterface[] = "org.xfce.Xfconf";

shells::bus::VariantPtr ask(const std::string& method, GVariant* parameters, std::string& error) {
  // As its own tool does, the store is started when no one has used it yet.
  return shells::bus::call(kName, kPath, kInterface, method, parameters, error, nullptr, true);
}

// The reference stays with the caller. Doubles go through std::to_string, which gives six
// decimals, so 0.5 becomes "0.500000".
std::string asText(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
    return g_variant_get_boolean(value) ? "true" : "false";
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
    return std::to_string(g_variant_get_int32(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
    return std::to_string(g_variant_get_uint32(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
    return std::to_string(g_variant_get_int64(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
    return std::to_string(g_variant_get_uint64(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
    return std::to_string(g_variant_get_double(value));
  // Other types, arrays for instance, are printed in GVariant's text form without type
  // annotations. The buffer is newly allocated, so it is copied before being freed.
  gchar* printed = g_variant_print(value, FALSE);
  const std::string text = printed;
  g_free(printed);
  return text;
}

// Accepts decimal digits only, with a minus allowed just at the front: "-12" passes when allowSign
// is set, while "+5", " 5" and "1-2" do not.
bool isWhole(const std::string& text, bool allowSign) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(allowSign && i == 0 && text[i] == '-'))
      return false;
  // A lone minus gets through the loop, yet holds no digit.
  return text != "-";
}

// text as a value of type; null when it is not one.
GVariant* valueOf(const std::string& type, const std::string& text) {
  if (type == "bool") {
    if (text != "true" && text != "false") return nullptr;
    return g_variant_new_boolean(text == "true");
  }
  if (type == "int") {
    if (!isWhole(text, true)) return nullptr;
    return g_variant_new_int32(static_cast<gint32>(std::strtol(text.c_str(), nullptr, 10)));
  }
  if (type == "uint") {
    if (!isWhole(text, false)) return nullptr;
    return g_variant_new_uint32(static_cast<guint32>(std::strtoul(text.c_str(), nullptr, 10)));
  }
  // Every other type word ends here as a string, so null comes only from "bool", "int" and "uint".
  return g_variant_new_string(text.c_str());
}

// The type word of a value the store holds, for values read back in the same type.
std::string typeOf(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return "bool";
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return "int";
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return "uint";
  return "string";
}

// The value GetProperty answers, inside its variant.
shells::bus::VariantPtr current(const std::string& channel, const std::string& property) {
  std::string error;
  shells::bus::VariantPtr reply =
      ask("GetProperty", g_variant_new("(ss)", channel.c_str(), property.c_str()), error);
  if (!reply) return nullptr;
  GVariant* boxed = nullptr;
  // Unpacking "v" yields a new reference to the inner value, so the result outlives the reply.
  g_variant_get(reply.get(), "(v)", &boxed);
  return shells::bus::VariantPtr(boxed);
}

}  // namespace

std::vector<std::string> properties(const std::string& channel) {
  std::string error;
  const shells::bus::VariantPtr reply =
      ask("GetAllProperties", g_variant_new("(ss)", channel.c_str(), "/"), error);
  std::vector<std::string> names;
  if (!reply) return names;
  GVariantIter* entries = nullptr;
  g_variant_get(reply.get(), "(a{sv})", &entries);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // The & makes name a pointer into the reply's own data, copied by push_back, whereas value
  // arrives as a new reference that must be dropped on each pass.
  while (g_variant_iter_next(entries, "{&sv}", &name, &value)) {
    names.push_back(name);
    g_variant_unref(value);
  }
  g_variant_iter_free(entries);
  return names;
}

bool read(const std::string& channel, const std::string& property, std::string& text) {
  const shells::bus::VariantPtr value = current(channel, property);
  if (!value) return false;
  text = asText(value.get());
  return true;
}

bool write(const std::string& channel, const std::string& property, const std::string& type,
           const std::string& text, std::string& error) {
  GVariant* value = valueOf(type, text);
  if (!value) {
    error = "\"" + text + "\" is not a " + type + " for xfconf";
    return false;
  }
  std::string reason;
  // The new value is floating and the "v" in the tuple takes it over, so it needs no unref here.
  const shells::bus::VariantPtr reply =
      ask("SetProperty", g_variant_new("(ssv)", channel.c_str(), property.c_str(), value), reason);
  if (!reply) error = "xfconf refused " + property + ": " + reason;
  return reply != nullptr;
}

void writeKeepingType(const std::string& channel, const std::string& property,
                      const std::string& text, const std::string& missingType) {
  // Null covers both a missing property and a failed call, and either way missingType is used. A
  // failed write is not reported to the caller.
  const shells::bus::VariantPtr now = current(channel, property);
  std::string error;
  write(channel, property, now ? typeOf(now.get()) : missingType, text, error);
}

void reset(const std::string& channel, const std::string& property) {
  std::string error;
  // FALSE turns off the recursive reset, so properties beneath this one keep their values.
  ask("ResetProperty", g_variant_new("(ssb)", channel.c_str(), property.c_str(), FALSE), error);
}

}  // namespace marvot::xfconf
