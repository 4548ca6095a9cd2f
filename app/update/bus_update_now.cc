#include "app/update/bus_update_now.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "app/update/update_now_wire.h"
#include "lib/base/shared_library.h"

namespace fernwick::app::update {
namespace {

#define FW_UPDATE_GIO(X)                  \
  X(dbus_connection_call_sync)            \
  X(dbus_connection_close_sync)           \
  X(dbus_connection_new_for_address_sync) \
  X(dbus_connection_register_object)      \
  X(dbus_connection_unregister_object)    \
  X(dbus_method_invocation_get_sender)    \
  X(dbus_method_invocation_return_value)  \
  X(dbus_method_invocation_return_dbus_error) \
  X(dbus_node_info_new_for_xml)           \
  X(dbus_node_info_unref)                 \
  X(error_free)                           \
  X(free)                                 \
  X(idle_source_new)                      \
  X(main_context_new)                     \
  X(main_context_pop_thread_default)      \
  X(main_context_push_thread_default)     \
  X(main_context_unref)                   \
  X(main_loop_new)                        \
  X(main_loop_quit)                       \
  X(main_loop_run)                        \
  X(main_loop_unref)                      \
  X(object_unref)                         \
  X(source_attach)                        \
  X(source_set_callback)                  \
  X(source_unref)                         \
  X(variant_get)                          \
  X(variant_new)                          \
  X(variant_unref)

struct Gio {
#define FW_MEMBER(name) decltype(&::g_##name) name = nullptr;
  FW_UPDATE_GIO(FW_MEMBER)
#undef FW_MEMBER
};

base::Result<const Gio*> LoadGio() {
  static const base::Result<const Gio*> loaded = []() -> base::Result<const Gio*> {
    auto lib = base::SharedLibrary::Open("libgio-2.0.so.0");
    if (!lib) return base::FailWrap("update", std::move(lib).error());
    auto g = std::make_unique<Gio>();
    std::string missing;
#define FW_RESOLVE(name) lib->Resolve("g_" #name, g->name, missing);
    FW_UPDATE_GIO(FW_RESOLVE)
#undef FW_RESOLVE
    if (!missing.empty()) return base::Failf("update: cannot load libgio-2.0.so.0: it lacks {}", missing);
    return g.release();  // kept for the life of the process, as the library is
  }();
  return loaded;
}

const GVariantType* Type(const char* s) { return reinterpret_cast<const GVariantType*>(s); }

base::Result<GDBusConnection*> SessionBus(const Gio& g) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return base::Fail("update: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
  GError* err = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* c = g.dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &err);
  if (!c) {
    std::string why = err ? err->message : "unknown error";
    if (err) g.error_free(err);
    return base::Failf("update: cannot reach the session bus: {}", why);
  }
  return c;
}

// A call to the bus daemon answering one value of type out ("(s)", "(u)").
GVariant* BusCall(const Gio& g, GDBusConnection* c, const char* method, GVariant* args, const char* out) {
  GError* err = nullptr;
  GVariant* r = g.dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, args, Type(out),
                                            G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
  if (err) g.error_free(err);
  return r;
}

constexpr const char* kIntrospection =
    "<node><interface name='com.fernwick.UpdateNow'><method name='Request'>"
    "<arg type='s' name='request' direction='in'/><arg type='s' name='reply' direction='out'/>"
    "</method></interface>"
    "<interface name='com.fernwick.App'>"
    "<method name='Open'><arg type='as' name='paths' direction='in'/></method>"
    "<method name='OpenApp'><arg type='s' name='id' direction='in'/></method>"
    "</interface></node>";

// At most this many paths in one hand-off; the rest are dropped.
constexpr size_t kMaxHandedPaths = 1024;

}  // namespace

std::optional<std::string> ProgramFolderOf(long pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  return exe.parent_path().string();
}

base::Result<std::unique_ptr<BusUpdateNowTransport>> BusUpdateNowTransport::Connect(std::string busName) {
  const Gio* g = TRY(LoadGio());
  GDBusConnection* c = TRY(SessionBus(*g));
  std::unique_ptr<BusUpdateNowTransport> t(new BusUpdateNowTransport());
  t->busName_ = std::move(busName);
  t->connection_ = c;
  return t;
}

BusUpdateNowTransport::~BusUpdateNowTransport() {
  if (!connection_) return;
  auto g = LoadGio();
  auto* c = static_cast<GDBusConnection*>(connection_);
  (*g)->dbus_connection_close_sync(c, nullptr, nullptr);
  (*g)->object_unref(c);
}

std::optional<std::string> BusUpdateNowTransport::runningBundlePath() {
  const Gio& g = **LoadGio();
  auto* c = static_cast<GDBusConnection*>(connection_);
  GVariant* owner = BusCall(g, c, "GetNameOwner", g.variant_new("(s)", busName_.c_str()), "(s)");
  if (!owner) return std::nullopt;
  const char* o = nullptr;
  g.variant_get(owner, "(&s)", &o);
  owner_ = o;
  g.variant_unref(owner);
  GVariant* pid = BusCall(g, c, "GetConnectionUnixProcessID", g.variant_new("(s)", owner_.c_str()), "(u)");
  if (!pid) return std::nullopt;
  guint32 p = 0;
  g.variant_get(pid, "(u)", &p);
  g.variant_unref(pid);
  return ProgramFolderOf(static_cast<long>(p));
}

std::optional<std::string> BusUpdateNowTransport::send(const std::string& request, double waitSeconds) {
  const Gio& g = **LoadGio();
  auto* c = static_cast<GDBusConnection*>(connection_);
  GError* err = nullptr;
  // The owner found by runningBundlePath: the copy that was checked.
  GVariant* r = g.dbus_connection_call_sync(c, owner_.empty() ? busName_.c_str() : owner_.c_str(), kUpdateNowObject,
                                            kUpdateNowInterface, "Request", g.variant_new("(s)", request.c_str()),
                                            Type("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                            static_cast<int>(waitSeconds * 1000), nullptr, &err);
  if (err) g.error_free(err);  // no answer in time, or an app that predates the method
  if (!r) return std::nullopt;
  const char* line = nullptr;
  g.variant_get(r, "(&s)", &line);
  std::string out = line;
  g.variant_unref(r);
  return out;
}

struct BusUpdateNowListener::State {
  const Gio* g = nullptr;
  loop::Loop* loop = nullptr;
  std::string busName, ownBundlePath;
  Decide decide;
  AppCalls calls;
  uint32_t callerUid = 0;
  GMainContext* context = nullptr;
  GMainLoop* mainLoop = nullptr;
  GDBusConnection* connection = nullptr;
  std::thread thread;
};

namespace {

// Whether sender runs as the listener's user; else the call is refused.
bool FromOwnUser(const BusUpdateNowListener::State& s, GDBusConnection* c, const gchar* sender,
                 GDBusMethodInvocation* inv, std::string_view what) {
  const Gio& g = *s.g;
  GVariant* uid = BusCall(g, c, "GetConnectionUnixUser", g.variant_new("(s)", sender), "(u)");
  guint32 u = 0;
  bool known = uid != nullptr;
  if (uid) {
    g.variant_get(uid, "(u)", &u);
    g.variant_unref(uid);
  }
  if (known && u == s.callerUid) return true;
  std::fputs(fmt::format("Fernwick: {} from another user (uid {}) refused\n", what, u).c_str(), stderr);
  g.dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.AccessDenied",
                                             fmt::format("{} answers only its own user", what).c_str());
  return false;
}

void OnAppMethod(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* s = static_cast<BusUpdateNowListener::State*>(data);
  const Gio& g = *s->g;
  const std::string_view m(method);
  if (m != "Open" && m != "OpenApp") {
    g.dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  if (!FromOwnUser(*s, c, sender, inv, "a hand-off")) return;
  if (m == "Open") {
    const gchar** raw = nullptr;
    g.variant_get(params, "(^a&s)", &raw);
    std::vector<std::string> paths;
    for (size_t i = 0; raw && raw[i] && paths.size() < kMaxHandedPaths; ++i) paths.emplace_back(raw[i]);
    g.free(raw);
    if (s->calls.open) s->loop->Post([open = s->calls.open, paths = std::move(paths)] { open(paths); });
  } else {
    const char* id = nullptr;
    g.variant_get(params, "(&s)", &id);
    if (s->calls.openApp) s->loop->Post([openApp = s->calls.openApp, id = std::string(id)] { openApp(id); });
  }
  g.dbus_method_invocation_return_value(inv, nullptr);
}

void OnMethod(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
              GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* s = static_cast<BusUpdateNowListener::State*>(data);
  const Gio& g = *s->g;
  if (std::string_view(method) != "Request") {
    g.dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  if (!FromOwnUser(*s, c, sender, inv, "update-now")) return;
  const char* text = nullptr;
  g.variant_get(params, "(&s)", &text);
  auto req = UpdateNowWire::decode(text);
  if (!req || !UpdateNowWire::samePath(req->bundlePath, s->ownBundlePath)) {
    g.dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "not a request for this copy of Fernwick");
    return;
  }
  // The decision is the app's, on its loop; a loop that does not get to it
  // in time leaves the caller to its own bound.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  std::string version = req->version;
  s->loop->Post([promise, decide = s->decide, version] { promise->set_value(decide ? decide(version) : "starting"); });
  if (answer.wait_for(std::chrono::seconds(4)) != std::future_status::ready) return;  // the caller times out
  std::string line = answer.get();
  std::fputs(fmt::format("Fernwick: update-now {}: {}\n", version, line).c_str(), stderr);
  g.dbus_method_invocation_return_value(inv, g.variant_new("(s)", line.c_str()));
}

const GDBusInterfaceVTable kVTable = {OnMethod, nullptr, nullptr, {nullptr}};
const GDBusInterfaceVTable kAppVTable = {OnAppMethod, nullptr, nullptr, {nullptr}};

}  // namespace

base::Result<std::unique_ptr<BusUpdateNowListener>> BusUpdateNowListener::Start(loop::Loop& loop, std::string busName,
                                                                                 std::string ownBundlePath,
                                                                                 Decide decide, uint32_t callerUid,
                                                                                 AppCalls calls) {
  auto s = std::make_unique<State>();
  s->g = TRY(LoadGio());
  s->loop = &loop;
  s->busName = std::move(busName);
  s->ownBundlePath = std::move(ownBundlePath);
  s->decide = std::move(decide);
  s->calls = std::move(calls);
  s->callerUid = callerUid;
  const Gio& g = *s->g;
  s->context = g.main_context_new();
  g.main_context_push_thread_default(s->context);
  auto bus = SessionBus(g);
  std::string failure;
  if (bus) {
    s->connection = *bus;
    GError* err = nullptr;
    GDBusNodeInfo* node = g.dbus_node_info_new_for_xml(kIntrospection, &err);
    guint id = node ? g.dbus_connection_register_object(s->connection, kUpdateNowObject, node->interfaces[0],
                                                        &kVTable, s.get(), nullptr, &err)
                    : 0;
    if (id && !err)
      id = g.dbus_connection_register_object(s->connection, kUpdateNowObject, node->interfaces[1], &kAppVTable,
                                             s.get(), nullptr, &err);
    if (node) g.dbus_node_info_unref(node);
    if (err) g.error_free(err);
    // DO_NOT_QUEUE: a second copy does not wait for the name.
    GVariant* r = id ? BusCall(g, s->connection, "RequestName", g.variant_new("(su)", s->busName.c_str(), 4u), "(u)")
                     : nullptr;
    guint32 got = 0;
    if (r) {
      g.variant_get(r, "(u)", &got);
      g.variant_unref(r);
    }
    if (got != 1) failure = fmt::format("update: cannot own {} on the session bus", s->busName);
  } else {
    failure = bus.error().message();
  }
  g.main_context_pop_thread_default(s->context);
  if (!failure.empty()) {
    if (s->connection) g.object_unref(s->connection);
    g.main_context_unref(s->context);
    return base::Fail(failure);
  }
  s->mainLoop = g.main_loop_new(s->context, FALSE);
  State* raw = s.get();
  s->thread = std::thread([raw] {
    raw->g->main_context_push_thread_default(raw->context);
    raw->g->main_loop_run(raw->mainLoop);
    raw->g->main_context_pop_thread_default(raw->context);
  });
  return std::unique_ptr<BusUpdateNowListener>(new BusUpdateNowListener(std::move(s)));
}

BusUpdateNowListener::BusUpdateNowListener(std::unique_ptr<State> s) : state_(std::move(s)) {}

BusUpdateNowListener::~BusUpdateNowListener() {
  const Gio& g = *state_->g;
  // A quit made here could come before the thread's loop runs, which would
  // then run on for good: the loop is quit from inside, by a source on its
  // own context.
  GSource* quit = g.idle_source_new();
  g.source_set_callback(
      quit,
      [](gpointer raw) -> gboolean {
        auto* s = static_cast<State*>(raw);
        s->g->main_loop_quit(s->mainLoop);
        return G_SOURCE_REMOVE;
      },
      state_.get(), nullptr);
  g.source_attach(quit, state_->context);
  g.source_unref(quit);
  if (state_->thread.joinable()) state_->thread.join();
  g.dbus_connection_close_sync(state_->connection, nullptr, nullptr);
  g.object_unref(state_->connection);
  g.main_loop_unref(state_->mainLoop);
  g.main_context_unref(state_->context);
}

#undef FW_UPDATE_GIO

base::Status GiveToRunningCopy(const std::string& busName, const std::vector<std::string>& paths,
                               const std::optional<std::string>& appID, double waitSeconds) {
  const Gio& g = *TRY(LoadGio());
  GDBusConnection* c = TRY(SessionBus(g));
  std::string failure;
  auto call = [&](const char* method, GVariant* args) {
    GError* err = nullptr;
    GVariant* r = g.dbus_connection_call_sync(c, busName.c_str(), kUpdateNowObject, kAppInterface, method, args,
                                              nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              static_cast<int>(waitSeconds * 1000), nullptr, &err);
    if (err) {
      if (failure.empty()) failure = fmt::format("update: the running copy did not take the hand-off: {}", err->message);
      g.error_free(err);
    }
    if (r) g.variant_unref(r);
  };
  std::vector<const char*> raw;
  for (const auto& p : paths) raw.push_back(p.c_str());
  raw.push_back(nullptr);
  if (!appID || !paths.empty()) call("Open", g.variant_new("(^as)", raw.data()));
  if (appID) call("OpenApp", g.variant_new("(s)", appID->c_str()));
  g.dbus_connection_close_sync(c, nullptr, nullptr);
  g.object_unref(c);
  if (!failure.empty()) return base::Fail(failure);
  return {};
}

int32_t RunUpdateNow(const std::vector<std::string>& args, const std::string& busName) {
  unsigned char raw[16] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(raw), sizeof raw);
  std::string id;
  for (unsigned char b : raw) id += fmt::format("{:02X}", b);
  auto transport = BusUpdateNowTransport::Connect(busName);
  if (!transport) {
    std::cerr << "fernwick update-now: Fernwick is not running\n";
    return 2;
  }
  const std::string own = ProgramFolderOf(::getpid()).value_or("");
  return UpdateNowClient::run(args, own, "com.fernwick.update-now.reply." + id, **transport, std::cout, std::cerr);
}

}  // namespace fernwick::app::update
