/*
 * Keeps the widget records in a table that only grows and hands out handles that are positions
 * plus one. The first record therefore gets 1, which leaves 0 free to mean none. Records, emitters
 * and the reverse map are filled together by add, and the lookups rely on both deques having equal
 * length.
 */
#include "hug/registry.h"

#include <deque>
#include <unordered_map>
#include <utility>

namespace hug::registry {
namespace {
// A deque, so records stay where they are while handlers create more widgets.
std::deque<Record> records;
std::deque<GObject*> emitters;
std::unordered_map<gpointer, Handle> handleOfEmitter;
}  // namespace

Handle add(Record record, GObject* emitter) {
  records.push_back(std::move(record));
  emitters.push_back(emitter);
  Handle handle = static_cast<Handle>(records.size());
  // An emitter added twice maps to its newest handle, while both records stay reachable by number.
  handleOfEmitter[emitter] = handle;
  return handle;
}

Record* find(Handle handle) {
  // Testing the lower bound first keeps 0 from becoming index -1 below.
  if (handle < 1 || static_cast<size_t>(handle) > records.size()) return nullptr;
  return &records[handle - 1];
}

Record* find(Handle handle, Kind kind) {
  Record* record = find(handle);
  return record && record->kind == kind ? record : nullptr;
}

Handle byEmitter(gpointer emitter) {
  auto it = handleOfEmitter.find(emitter);
  return it == handleOfEmitter.end() ? 0 : it->second;
}

GObject* emitterOf(Handle handle) { return find(handle) ? emitters[handle - 1] : nullptr; }

void runHandlers(Handle handle) {
  Record* record = find(handle);
  if (!record) return;
  std::vector<Handler> handlers = record->handlers;
  for (Handler handler : handlers) handler();
}

}  // namespace hug::registry
