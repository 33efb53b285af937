#pragma once

#include <string>
#include <vector>

// xfconf's settings store (xfdesktop's backdrops among them) over its D-Bus interface on
// the session bus, each call with the shells' deadline. Values are text as the store's
// own tool prints them: "true"/"false", decimal numbers, strings as they are.
namespace marvot::xfconf {

// The names of every property of channel; empty when the store cannot be reached.
std::vector<std::string> properties(const std::string& channel);

// property's value as text; false when it has none or the store cannot be reached.
bool read(const std::string& channel, const std::string& property, std::string& text);

// Writes text as a value of type ("bool", "int" or "string"), making the property when it
// is missing; false with the reason.
bool write(const std::string& channel, const std::string& property, const std::string& type,
           const std::string& text, std::string& error);

// Writes text in the type property has now, as the store's tool does for a value given
// without a type; a property gone meanwhile is made again as missingType.
void writeKeepingType(const std::string& channel, const std::string& property,
                      const std::string& text, const std::string& missingType);

// Removes property, so that its program shows its default.
void reset(const std::string& channel, const std::string& property);

}  // namespace marvot::xfconf
