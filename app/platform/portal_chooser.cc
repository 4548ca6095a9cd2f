#include "app/platform/portal_chooser.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app/strings/texts.h"
#include "lib/base/shared_library.h"

namespace fernwick::app::platform {

namespace {

#define FW_PORTAL_GIO(X)                  \
  X(dbus_connection_call_sync)            \
  X(dbus_connection_close_sync)           \
  X(dbus_connection_get_unique_name)      \
  X(dbus_connection_new_for_address_sync) \
  X(dbus_connection_signal_subscribe)     \
  X(dbus_connection_signal_unsubscribe)   \
  X(error_free)                           \
  X(filename_from_uri)                    \
  X(free)                                 \
  X(main_context_iteration)               \
  X(main_context_new)                     \
  X(main_context_pop_thread_default)      \
  X(main_context_push_thread_default)     \
  X(main_context_unref)                   \
  X(object_unref)                         \
  X(variant_builder_add)                  \
  X(variant_builder_end)                  \
  X(variant_builder_init)                 \
  X(variant_get)                          \
  X(variant_lookup_value)                 \
  X(variant_new)                          \
  X(variant_new_boolean)                  \
  X(variant_new_parsed)                   \
  X(variant_new_string)                   \
  X(variant_get_strv)                     \
  X(variant_ref_sink)                     \
  X(variant_unref)

struct Gio {
#define FW_MEMBER(name) decltype(&::g_##name) name = nullptr;
  FW_PORTAL_GIO(FW_MEMBER)
#undef FW_MEMBER
};

const Gio* LoadGio() {
  static const Gio* loaded = []() -> const Gio* {
    auto lib = base::SharedLibrary::Open("libgio-2.0.so.0");
    if (!lib) return nullptr;
    auto g = std::make_unique<Gio>();
    std::string missing;
#define FW_RESOLVE(name) lib->Resolve("g_" #name, g->name, missing);
    FW_PORTAL_GIO(FW_RESOLVE)
#undef FW_RESOLVE
    if (!missing.empty()) return nullptr;
    return g.release();  // kept for the life of the process, as the library is
  }();
  return loaded;
}

const GVariantType* Type(const char* s) { return reinterpret_cast<const GVariantType*>(s); }

struct Response {
  const Gio* g = nullptr;
  std::atomic<bool> came{false};
  guint32 code = 2;
  GVariant* results = nullptr;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                gpointer data) {
  auto* r = static_cast<Response*>(data);
  if (r->came) return;
  r->g->variant_get(params, "(u@a{sv})", &r->code, &r->results);
  r->came = true;
}

// The filter list a(sa(us)) of the extensions, each in any letter case,
// named by its extensions (".html, .fernwick").
GVariant* Filters(const Gio& g, const std::vector<std::string>& extensions) {
  std::string name, globs;
  for (size_t i = 0; i < extensions.size(); ++i) {
    name += (i ? ", ." : ".") + extensions[i];
    globs += fmt::format("{}(uint32 0, '{}')", i ? ", " : "", AnyCaseGlob(extensions[i]));
  }
  return g.variant_new_parsed(fmt::format("[('{}', [{}])]", name, globs).c_str());
}

}  // namespace

PortalAnswer AskPortal(ChooserPick pick, const std::vector<std::string>& extensions, const std::string& suggestedName,
                       double waitSeconds, const std::atomic<bool>& stop) {
  const Gio* loaded = LoadGio();
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!loaded || !address || !*address) return {};
  const Gio& g = *loaded;
  GMainContext* context = g.main_context_new();
  g.main_context_push_thread_default(context);
  PortalAnswer answer;
  GError* err = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* c = g.dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &err);
  if (err) g.error_free(err), err = nullptr;
  if (c) {
    // The request's object path follows from the token and this
    // connection's name: listen there before asking.
    static std::atomic<int> counter{0};
    const std::string token = fmt::format("fernwick{}_{}", ::getpid(), ++counter);
    std::string sender = g.dbus_connection_get_unique_name(c) + 1;
    for (char& ch : sender)
      if (ch == '.') ch = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    Response response;
    response.g = &g;
    guint sub = g.dbus_connection_signal_subscribe(c, "org.freedesktop.portal.Desktop",
                                                   "org.freedesktop.portal.Request", "Response", path.c_str(),
                                                   nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, &response, nullptr);
    GVariantBuilder options;
    g.variant_builder_init(&options, Type("a{sv}"));
    g.variant_builder_add(&options, "{sv}", "handle_token", g.variant_new_string(token.c_str()));
    g.variant_builder_add(&options, "{sv}", "modal", g.variant_new_boolean(TRUE));
    const char* method = pick == ChooserPick::destination ? "SaveFile" : "OpenFile";
    std::string title;
    if (pick == ChooserPick::folder) g.variant_builder_add(&options, "{sv}", "directory", g.variant_new_boolean(TRUE));
    if (pick == ChooserPick::destination) {
      title = std::string(strings::Recover::title);
      g.variant_builder_add(&options, "{sv}", "accept_label",
                            g.variant_new_string(std::string(strings::Recover::save).c_str()));
      g.variant_builder_add(&options, "{sv}", "current_name", g.variant_new_string(suggestedName.c_str()));
    }
    if (!extensions.empty()) g.variant_builder_add(&options, "{sv}", "filters", Filters(g, extensions));
    GVariant* args = g.variant_new("(ss@a{sv})", "", title.c_str(), g.variant_builder_end(&options));
    GVariant* handle = g.dbus_connection_call_sync(
        c, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
        method, args, Type("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &err);
    if (err) g.error_free(err), err = nullptr;
    if (handle) {
      // Asked: the portal answers from here on, whatever it says.
      answer.answered = true;
      const char* got = nullptr;
      g.variant_get(handle, "(&o)", &got);
      if (path != got) {
        // An older portal chose its own path.
        g.dbus_connection_signal_unsubscribe(c, sub);
        sub = g.dbus_connection_signal_subscribe(c, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                                                 "Response", got, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse,
                                                 &response, nullptr);
      }
      const std::string handlePath = got;
      g.variant_unref(handle);
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
      while (!response.came && !stop && std::chrono::steady_clock::now() < until) {
        if (!g.main_context_iteration(context, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!response.came) {
        GVariant* closed = g.dbus_connection_call_sync(c, "org.freedesktop.portal.Desktop", handlePath.c_str(),
                                                       "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
        if (err) g.error_free(err), err = nullptr;
        if (closed) g.variant_unref(closed);
      } else if (response.code == 0 && response.results) {
        if (GVariant* uris = g.variant_lookup_value(response.results, "uris", Type("as"))) {
          gsize n = 0;
          const gchar** list = g.variant_get_strv(uris, &n);
          if (n == 1) {
            if (gchar* file = g.filename_from_uri(list[0], nullptr, nullptr)) {
              answer.path = file;
              g.free(file);
            }
          }
          g.free(list);
          g.variant_unref(uris);
        }
      }
      if (response.results) g.variant_unref(response.results);
    }
    g.dbus_connection_signal_unsubscribe(c, sub);
    g.dbus_connection_close_sync(c, nullptr, nullptr);
    g.object_unref(c);
  }
  g.main_context_pop_thread_default(context);
  g.main_context_unref(context);
  return answer;
}

#undef FW_PORTAL_GIO

}  // namespace fernwick::app::platform
