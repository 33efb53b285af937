/*
 * Finds pieces of JSON by scanning for where each value ends, keeping only a nesting depth and an
 * in-string flag. One walker visits the bounds of each value directly inside a container; member
 * lookup and array splitting both run on it and return copies of raw text. That text can go back
 * into member or elements to reach one level deeper, or into unquote. Malformed input raises no
 * error: the walk stops and what was found so far is returned.
 */
#include "json_scan.h"

#include <cctype>

namespace json_scan {

namespace {

size_t skipSpace(const std::string& text, size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// The index just past the value that starts at i.
size_t valueEnd(const std::string& text, size_t i) {
  int depth = 0;
  bool inString = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // This closer belongs to the container around the value: in {"num":3} the scan from 3 stops
      // on the brace.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || std::isspace(static_cast<unsigned char>(c)))) {
      return i;
    }
  }
  return i;
}

// Calls visit(start, end) for each top-level value inside the container opening at i.
template <typename Visit>
void eachInside(const std::string& text, Visit visit) {
  size_t i = skipSpace(text, 0);
  if (i >= text.size() || (text[i] != '{' && text[i] != '[')) return;
  const char close = text[i] == '{' ? '}' : ']';
  i = skipSpace(text, i + 1);
  while (i < text.size() && text[i] != close) {
    const size_t end = valueEnd(text, i);
    // A stray comma gives an empty value, which would never move i forward.
    if (end == i) return;
    visit(i, end);
    i = skipSpace(text, end);
    if (i < text.size() && (text[i] == ',' || text[i] == ':')) i = skipSpace(text, i + 1);
  }
}

}  // namespace

std::string member(const std::string& object, const std::string& key) {
  std::string found;
  bool isKey = true, matched = false;
  eachInside(object, [&](size_t start, size_t end) {
    // Inside an object the visits alternate key, value. Keys are compared as raw quoted text, and
    // the first match wins.
    if (isKey)
      matched = object.compare(start, end - start, '"' + key + '"') == 0;
    else if (matched && found.empty())
      found = object.substr(start, end - start);
    isKey = !isKey;
  });
  return found;
}

std::vector<std::string> elements(const std::string& array) {
  std::vector<std::string> values;
  eachInside(array,
             [&](size_t start, size_t end) { values.push_back(array.substr(start, end - start)); });
  return values;
}

std::string unquote(const std::string& value) {
  if (value.size() < 2 || value.front() != '"') return value;
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound on i + 2 keeps the closing quote from being taken as an escaped character.
    if (value[i] == '\\' && i + 2 < value.size() && (value[i + 1] == '"' || value[i + 1] == '\\'))
      ++i;
    text += value[i];
  }
  return text;
}

}  // namespace json_scan
