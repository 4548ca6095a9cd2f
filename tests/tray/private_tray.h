// A desktop's panel for the tray of hosts under test: a private session
// bus with Debian's status-notifier-watcher, and a connection of this test
// that is registered as the host showing status items, so that a host
// started on that bus runs its own tray.
#pragma once

// A Qt unit may include this after Qt's keyword macros, whose "signals"
// would rename a member of GLib's D-Bus introspection structs.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/process.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {

// One row of a dbusmenu layout (GetLayout's (ia{sv}av)) with its sub-rows.
struct Row {
  int id = 0;
  std::string label;
  bool enabled = true, visible = true, separator = false;
  std::vector<Row> kids;
};

inline Row ReadRow(GVariant* v) {
  Row r;
  GVariant* props = nullptr;
  GVariantIter* kids = nullptr;
  g_variant_get(v, "(i@a{sv}av)", &r.id, &props, &kids);
  const gchar* s = nullptr;
  if (g_variant_lookup(props, "label", "&s", &s)) r.label = s;
  if (g_variant_lookup(props, "type", "&s", &s)) r.separator = std::string(s) == "separator";
  gboolean b;
  if (g_variant_lookup(props, "enabled", "b", &b)) r.enabled = b;
  if (g_variant_lookup(props, "visible", "b", &b)) r.visible = b;
  g_variant_unref(props);
  GVariant* kid = nullptr;
  while (g_variant_iter_loop(kids, "v", &kid)) r.kids.push_back(ReadRow(kid));
  g_variant_iter_free(kids);
  return r;
}

class PrivateTray {
 public:
  // Starts the bus and the watcher in f's folder, registers the panel and
  // puts the bus in the environment of hosts started in f. Empty, with the
  // reason in *why, when a tool is missing or did not come up.
  static std::unique_ptr<PrivateTray> Start(HostFolders& f, std::string* why);
  PrivateTray(const PrivateTray&) = delete;
  // Closes the panel and ends the watcher and the bus.
  ~PrivateTray();

  // The bus's address, as hosts started in f were given it.
  const std::string& address() const { return address_; }
  // The panel's connection to the bus (null once closed).
  GDBusConnection* connection() const { return conn_; }
  // The main context the connection's signals are dispatched on.
  GMainContext* context() const { return ctx_; }
  // The panel goes away: its connection closes, leaving the watcher with
  // no host that shows items.
  void ClosePanel();
  // A method call on the bus (5 s); null with the error in last_error().
  GVariant* Call(const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args);
  // The items registered with the watcher ("<bus name>/<path>"); none
  // when the watcher did not answer.
  std::vector<std::string> Items();
  // The item's dbusmenu layout at path, from the root; none when the call
  // failed.
  std::optional<Row> Layout(const std::string& item, const std::string& path);
  // The error of the last call that failed.
  const std::string& last_error() const { return last_error_; }

 private:
  PrivateTray() = default;
  std::string address_, last_error_;
  base::Process daemon_, watcher_;
  GMainContext* ctx_ = nullptr;
  GDBusConnection* conn_ = nullptr;
};

}  // namespace fernwick::testing
