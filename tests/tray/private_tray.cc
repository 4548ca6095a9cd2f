#include "tests/tray/private_tray.h"

#include <signal.h>
#include <unistd.h>

namespace fernwick::testing {

std::unique_ptr<PrivateTray> PrivateTray::Start(HostFolders& f, std::string* why) {
  for (const char* tool : {"dbus-daemon", "status-notifier-watcher"}) {
    if (!base::LookPath(tool)) {
      *why = std::string(tool) + " is not installed (scripts/setup installs it)";
      return nullptr;
    }
  }
  std::unique_ptr<PrivateTray> t(new PrivateTray());
  t->address_ = "unix:path=" + f.root + "/bus";
  // The daemon prints its address once it listens: before that, the socket
  // file may exist while connections are still refused.
  base::ProcessOptions d;
  d.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=" + t->address_};
  d.out = base::Stdio::kPipe;
  d.err = base::Stdio::kNull;
  auto daemon = base::Process::Start(d);
  if (!daemon) {
    *why = "dbus-daemon: " + daemon.error().message();
    return nullptr;
  }
  t->daemon_ = std::move(*daemon);
  std::string printed;
  char c;
  while (::read(t->daemon_.stdout_fd(), &c, 1) == 1 && c != '\n') printed += c;
  if (printed.empty()) {
    *why = "dbus-daemon did not start";
    return nullptr;
  }
  base::ProcessOptions w;
  w.argv = {"status-notifier-watcher"};
  w.env = std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", t->address_}, {"PATH", "/usr/bin:/bin"}};
  w.out = w.err = base::Stdio::kNull;
  auto watcher = base::Process::Start(w);
  if (!watcher) {
    *why = "status-notifier-watcher: " + watcher.error().message();
    return nullptr;
  }
  t->watcher_ = std::move(*watcher);

  t->ctx_ = g_main_context_new();
  g_main_context_push_thread_default(t->ctx_);
  GError* err = nullptr;
  t->conn_ = g_dbus_connection_new_for_address_sync(
      t->address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!t->conn_) {
    *why = err->message;
    g_error_free(err);
    return nullptr;
  }
  // This test is the panel: it owns a host name and registers it, once the
  // watcher is up (bounded: 10 s).
  GVariant* named = t->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                            g_variant_new("(su)", "org.kde.StatusNotifierHost-test", 4u));
  if (!named) {
    *why = t->last_error_;
    return nullptr;
  }
  g_variant_unref(named);
  GVariant* host = nullptr;
  for (int i = 0; i < 200 && !host; i++) {
    host = t->Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                   "RegisterStatusNotifierHost", g_variant_new("(s)", "org.kde.StatusNotifierHost-test"));
    if (!host) usleep(50000);
  }
  if (!host) {
    *why = "the watcher did not come up: " + t->last_error_;
    return nullptr;
  }
  g_variant_unref(host);
  f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = t->address_;
  return t;
}

void PrivateTray::ClosePanel() {
  if (!conn_) return;
  g_dbus_connection_close_sync(conn_, nullptr, nullptr);
  g_object_unref(conn_);
  conn_ = nullptr;
}

PrivateTray::~PrivateTray() {
  ClosePanel();
  if (ctx_) {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  (void)watcher_.KillGroup(SIGTERM);
  (void)watcher_.Wait();
  (void)daemon_.KillGroup(SIGTERM);
  (void)daemon_.Wait();
}

GVariant* PrivateTray::Call(const std::string& dest, const std::string& path, const std::string& iface,
                            const std::string& method, GVariant* args) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(conn_, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), args,
                                            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err);
  if (!r) {
    last_error_ = err->message;
    g_error_free(err);
  }
  return r;
}

std::optional<Row> PrivateTray::Layout(const std::string& item, const std::string& path) {
  GVariant* r = Call(item, path, "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!r) return std::nullopt;
  GVariant* layout = g_variant_get_child_value(r, 1);
  Row root = ReadRow(layout);
  g_variant_unref(layout);
  g_variant_unref(r);
  return root;
}

std::vector<std::string> PrivateTray::Items() {
  std::vector<std::string> out;
  GVariant* r = Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
  if (!r) return out;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  for (size_t i = 0; i < g_variant_n_children(v); ++i) {
    const gchar* s = nullptr;
    g_variant_get_child(v, i, "&s", &s);
    out.emplace_back(s);
  }
  g_variant_unref(v);
  g_variant_unref(r);
  return out;
}

}  // namespace fernwick::testing
