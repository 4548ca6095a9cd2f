// A desktop portal's file chooser and print dialog for the chooser's and
// the print's tests: owns org.freedesktop.portal.Desktop on the session bus
// and answers each OpenFile, SaveFile or PreparePrint call with the next
// answer of its arguments ("cancel", or a file URI picked; for a print
// anything else is the person's print), writing the call to standard error
// as one line: the method, the title and the options as GVariant text. A
// Print call is written as "Print title=<title> token=<n> bytes=<the
// file's first 8 bytes>". Prints "ready" once it owns the name; runs until
// SIGTERM.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> answers;
size_t next = 0;
GMainLoop* mainLoop = nullptr;

// Print: the file the descriptor names, its first bytes written out.
void OnPrint(GVariant* params, GDBusMethodInvocation* inv) {
  const gchar *parent = nullptr, *title = nullptr;
  gint32 handle = -1;
  GVariant* options = nullptr;
  g_variant_get(params, "(&s&sh@a{sv})", &parent, &title, &handle, &options);
  guint32 token = 0;
  g_variant_lookup(options, "token", "u", &token);
  g_variant_unref(options);
  std::string head;
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(inv));
  const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
  if (fd >= 0) {
    char buf[8];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) head.assign(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  std::fprintf(stderr, "Print title=%s token=%u bytes=%s\n", title, token, head.c_str());
  g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/p/print"));
}

void OnMethod(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
              GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  if (std::string(method) == "Print") return OnPrint(params, inv);
  const bool prepare = std::string(method) == "PreparePrint";
  const gchar *parent = nullptr, *title = nullptr;
  GVariant* options = nullptr;
  if (prepare) {
    GVariant *settings = nullptr, *setup = nullptr;
    g_variant_get(params, "(&s&s@a{sv}@a{sv}@a{sv})", &parent, &title, &settings, &setup, &options);
    g_variant_unref(settings);
    g_variant_unref(setup);
  } else {
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &options);
  }
  gchar* text = g_variant_print(options, FALSE);
  std::fprintf(stderr, "%s title=%s options=%s\n", method, title, text);
  g_free(text);
  const gchar* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  std::string name = sender + 1;
  for (char& ch : name)
    if (ch == '.') ch = '_';
  const std::string path = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
  g_variant_unref(options);
  g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", path.c_str()));
  const std::string answer = next < answers.size() ? answers[next++] : "cancel";
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  guint32 code = 1;
  if (answer != "cancel" && prepare) {
    code = 0;
    g_variant_builder_add(&results, "{sv}", "token", g_variant_new_uint32(42));
  } else if (answer != "cancel") {
    code = 0;
    const gchar* uris[] = {answer.c_str(), nullptr};
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
  }
  g_dbus_connection_emit_signal(c, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", code, g_variant_builder_end(&results)), nullptr);
}

const GDBusInterfaceVTable kVTable = {OnMethod, nullptr, nullptr, {nullptr}};

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface><interface name='org.freedesktop.portal.Print'>"
    "<method name='PreparePrint'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='a{sv}' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='Print'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='h' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) answers.emplace_back(argv[i]);
  GError* err = nullptr;
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!c) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &err);
  if (!node) return 1;
  for (GDBusInterfaceInfo** i = node->interfaces; *i; ++i)
    if (!g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", *i, &kVTable, nullptr, nullptr, &err))
      return 1;
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  guint32 got = 0;
  if (r) g_variant_get(r, "(u)", &got);
  if (got != 1) return 1;
  std::fprintf(stderr, "ready\n");
  mainLoop = g_main_loop_new(nullptr, FALSE);
  std::signal(SIGTERM, [](int) { _exit(0); });
  g_main_loop_run(mainLoop);
  return 0;
}
