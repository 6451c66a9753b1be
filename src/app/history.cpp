/*
 * Turns finished fixes into entries held by the application state, and lets the web UI read or
 * empty them through two commands. A listed entry and the event sent for a new one share one JSON
 * form, made by history_entry_to_json.
 */
#include "app/history.h"


#include "app/app.h"

namespace quillora {
namespace {

CommandResult get_history(App& app, const CommandArgs&) {
  Json list = Json::array();
  for (const HistoryEntry& entry : app.state().history()) list.push_back(history_entry_to_json(entry));
  return list;
}

CommandResult clear_history(App& app, const CommandArgs&) {
  app.state().clear_history();
  return nullptr;
}

}  // namespace

Json history_entry_to_json(const HistoryEntry& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["original"] = entry.original;
  json["fixed"] = entry.fixed;
  json["engine"] = entry.engine;
  json["latency_ms"] = entry.latency_ms;
  json["timestamp"] = entry.timestamp;
  return json;
}

void record_history(App& app, const FixResult& result, std::string_view source) {
  // One clock reading serves both the id and the timestamp, so they agree: 1700000000123 from
  // "app" gives "1700000000123-app" and 1700000000, the milliseconds dropped.
  const std::uint64_t ms = app.clock().wall_ms_since_1970();
  HistoryEntry entry{
      .id = std::to_string(ms) + "-" + std::string(source),
      .original = result.original,
      .fixed = result.fixed,
      .engine = result.engine,
      .latency_ms = result.latency_ms,
      .timestamp = ms / 1000,
  };
  // Built first, because the next line moves the entry's strings away.
  Json payload = history_entry_to_json(entry);
  app.state().add_history_entry(std::move(entry));
  (void)app.backend().emit("fix-completed", payload);
}

void register_history_commands(CommandTable& table) {
  table.set("get_history", get_history);
  table.set("clear_history", clear_history);
}

}  // namespace quillora
