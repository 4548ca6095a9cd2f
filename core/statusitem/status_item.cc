#include "core/statusitem/status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace fernwick::statusitem {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

struct Node {
  int parent = 0;
  std::string label;
  bool enabled = true, visible = true, separator = false;
  std::vector<int> children;
  std::function<void()> click;
};

std::string ErrorText(GError* err) {
  std::string s = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return s;
}

class Item final : public tray::Facility {
 public:
  Item() {
    nodes_[0] = Node{};
    ctx_ = g_main_context_new();
    loop_ = g_main_loop_new(ctx_, FALSE);
  }
  ~Item() override {
    if (conn_) {
      if (item_reg_) g_dbus_connection_unregister_object(conn_, item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(conn_, menu_reg_);
      if (!name_.empty()) {
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", name_.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(ctx_);
  }

  base::Status Start() {
    GError* err = nullptr;
    // The session bus named in the environment, else the user's bus; never
    // one started for us.
    const char* named = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string address = named ? named : "";
    if (address.empty()) {
      const char* run = g_getenv("XDG_RUNTIME_DIR");
      std::string bus = run ? std::string(run) + "/bus" : "";
      if (!bus.empty() && g_file_test(bus.c_str(), G_FILE_TEST_EXISTS)) address = "unix:path=" + bus;
    }
    if (address.empty()) return base::Fail("statusitem: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!conn_) return base::Fail("statusitem: no session bus: " + ErrorText(err));
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    GVariant* host = g_dbus_connection_call_sync(
        conn_, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
    if (!host) return base::Fail("statusitem: no StatusNotifierWatcher on the session bus: " + ErrorText(err));
    GVariant* v = nullptr;
    g_variant_get(host, "(v)", &v);
    bool has_host = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    g_variant_unref(host);
    if (!has_host) return base::Fail("statusitem: the StatusNotifierWatcher has no host that shows status items");

    info_ = g_dbus_node_info_new_for_xml(kIntrospection, &err);
    if (!info_) return base::Fail("statusitem: " + ErrorText(err));
    static const GDBusInterfaceVTable vtable = {&Item::OnCall, &Item::OnGet, nullptr, {}};
    // Calls are served on this item's own context, run by Run.
    g_main_context_push_thread_default(ctx_);
    item_reg_ = g_dbus_connection_register_object(conn_, kItemPath, info_->interfaces[0], &vtable, this, nullptr, &err);
    if (item_reg_) {
      menu_reg_ = g_dbus_connection_register_object(conn_, kMenuPath, info_->interfaces[1], &vtable, this, nullptr, &err);
    }
    g_main_context_pop_thread_default(ctx_);
    if (!item_reg_ || !menu_reg_) return base::Fail("statusitem: " + ErrorText(err));

    name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
    GVariant* owned = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    if (!owned) return base::Fail("statusitem: could not own " + name_ + ": " + ErrorText(err));
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    if (reply != 1) return base::Fail("statusitem: " + name_ + " is owned by another program");
    GVariant* reg = g_dbus_connection_call_sync(conn_, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                                "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    if (!reg) return base::Fail("statusitem: the StatusNotifierWatcher refused the item: " + ErrorText(err));
    g_variant_unref(reg);
    return base::Ok();
  }

  void SetIcon(int size, const std::string& grey_alpha) override {
    std::lock_guard lk(mu_);
    icon_size_ = size;
    argb_.clear();
    for (size_t i = 0; i + 1 < grey_alpha.size(); i += 2) {
      char g = grey_alpha[i];
      argb_ += {grey_alpha[i + 1], g, g, g};
    }
    Emit(kItemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr);
  }
  void SetTooltip(const std::string& text) override {
    {
      std::lock_guard lk(mu_);
      tooltip_ = text;
    }
    Emit(kItemPath, "org.kde.StatusNotifierItem", "NewToolTip", nullptr);
  }
  tray::Facility::Item AddItem(const std::string& title) override { return Add(0, title, false); }
  tray::Facility::Item AddSubItem(tray::Facility::Item parent, const std::string& title) override {
    return Add(parent, title, false);
  }
  void AddSeparator() override { Add(0, "", true); }
  void SetTitle(tray::Facility::Item item, const std::string& title) override {
    Change(item, "label", [&](Node& n) { n.label = title; }, [&] { return g_variant_new_string(title.c_str()); });
  }
  void SetEnabled(tray::Facility::Item item, bool on) override {
    Change(item, "enabled", [&](Node& n) { n.enabled = on; }, [&] { return g_variant_new_boolean(on); });
  }
  void Show(tray::Facility::Item item) override {
    Change(item, "visible", [](Node& n) { n.visible = true; }, [] { return g_variant_new_boolean(TRUE); });
  }
  void Hide(tray::Facility::Item item) override {
    Change(item, "visible", [](Node& n) { n.visible = false; }, [] { return g_variant_new_boolean(FALSE); });
  }
  void RemoveAll() override {
    uint32_t rev;
    {
      std::lock_guard lk(mu_);
      nodes_.clear();
      nodes_[0] = Node{};
      rev = ++revision_;
    }
    Emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", rev, 0));
  }
  void OnClick(tray::Facility::Item item, std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    if (auto it = nodes_.find(item); it != nodes_.end()) it->second.click = std::move(fn);
  }
  void OnTapped(std::function<void()> fn) override {
    std::lock_guard lk(mu_);
    tapped_ = std::move(fn);
  }
  void Run(const std::function<void()>& ready) override {
    g_main_context_push_thread_default(ctx_);
    if (!quit_.load()) {
      GSource* idle = g_idle_source_new();
      auto* fn = new std::function<void()>(ready);
      g_source_set_callback(
          idle,
          [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
          },
          fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
      g_source_attach(idle, ctx_);
      g_source_unref(idle);
      if (!quit_.load()) g_main_loop_run(loop_);
    }
    g_main_context_pop_thread_default(ctx_);
  }
  void Quit() override {
    if (quit_.exchange(true)) return;
    g_main_loop_quit(loop_);
    g_main_context_wakeup(ctx_);
  }

 private:
  tray::Facility::Item Add(int parent, const std::string& title, bool separator) {
    uint32_t rev;
    int id;
    {
      std::lock_guard lk(mu_);
      id = next_++;
      Node n;
      n.parent = parent;
      n.label = title;
      n.separator = separator;
      nodes_[id] = n;
      nodes_[parent].children.push_back(id);
      rev = ++revision_;
    }
    Emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", rev, parent));
    return id;
  }

  template <typename Set, typename Value>
  void Change(int id, const char* prop, Set set, Value value) {
    {
      std::lock_guard lk(mu_);
      auto it = nodes_.find(id);
      if (it == nodes_.end()) return;
      set(it->second);
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", prop, value());
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(ia{sv})", id, &props);
    Emit(kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
         g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  }

  void Emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    if (!conn_) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(conn_, nullptr, path, iface, signal, args, nullptr);
  }

  // mu_ held.
  GVariant* Props(int id, const Node& n) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (n.separator) {
      g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else if (id != 0) {
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(n.label.c_str()));
      g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(n.enabled));
    }
    if (id != 0) g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(n.visible));
    if (!n.children.empty()) g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  // mu_ held; depth -1 is every level.
  GVariant* Layout(int id, int depth) {
    const Node& n = nodes_[id];
    GVariantBuilder kids;
    g_variant_builder_init(&kids, G_VARIANT_TYPE("av"));
    if (depth != 0) {
      for (int c : n.children) g_variant_builder_add(&kids, "v", Layout(c, depth < 0 ? -1 : depth - 1));
    }
    return g_variant_new("(i@a{sv}av)", id, Props(id, n), &kids);
  }

  GVariant* ItemProperty(const char* name) {
    std::lock_guard lk(mu_);
    std::string p = name;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("fernwick");
    if (p == "Title") return g_variant_new_string("Fernwick");
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
    if (p == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    if (p == "IconPixmap" || p == "ToolTip") {
      GVariantBuilder pix;
      g_variant_builder_init(&pix, G_VARIANT_TYPE("a(iiay)"));
      if (!argb_.empty() && p == "IconPixmap") {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
        g_variant_builder_add(&pix, "(ii@ay)", icon_size_, icon_size_, bytes);
      }
      if (p == "IconPixmap") return g_variant_builder_end(&pix);
      return g_variant_new("(sa(iiay)ss)", "", &pix, tooltip_.c_str(), "");
    }
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name,
                         GError** error, gpointer self) {
    auto* item = static_cast<Item*>(self);
    if (std::string(path) == kMenuPath && std::string(name) == "Status") return g_variant_new_string("normal");
    GVariant* v = item->ItemProperty(name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
  }

  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    static_cast<Item*>(self)->Call(method, params, inv);
  }

  void Call(const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
    if (method == "GetLayout") {
      gint32 parent = 0, depth = -1;
      g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      std::lock_guard lk(mu_);
      if (!nodes_.contains(parent)) {
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u@(ia{sv}av))", revision_, Layout(parent, depth)));
      return;
    }
    if (method == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(params, "(ai@as)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      {
        std::lock_guard lk(mu_);
        gint32 id;
        while (g_variant_iter_loop(ids, "i", &id)) {
          auto it = nodes_.find(id);
          if (it != nodes_.end()) g_variant_builder_add(&out, "(i@a{sv})", id, Props(id, it->second));
        }
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ia{sv}))", &out));
      return;
    }
    if (method == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      std::lock_guard lk(mu_);
      auto it = nodes_.find(id);
      GVariant* v = nullptr;
      if (it != nodes_.end()) {
        GVariant* props = Props(id, it->second);
        v = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(g_variant_ref_sink(props));
      }
      if (!v) {
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return;
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", v));
      g_variant_unref(v);
      return;
    }
    if (method == "Event" || method == "EventGroup") {
      std::vector<std::pair<int, std::string>> events;
      if (method == "Event") {
        gint32 id = 0;
        const gchar* what = nullptr;
        g_variant_get(params, "(i&s@vu)", &id, &what, nullptr, nullptr);
        events.push_back({id, what});
      } else {
        GVariantIter* it = nullptr;
        g_variant_get(params, "(a(isvu))", &it);
        gint32 id;
        const gchar* what;
        while (g_variant_iter_loop(it, "(i&svu)", &id, &what, nullptr, nullptr)) events.push_back({id, what});
        g_variant_iter_free(it);
      }
      std::vector<std::function<void()>> clicks;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      {
        std::lock_guard lk(mu_);
        for (const auto& [id, what] : events) {
          auto n = nodes_.find(id);
          if (n == nodes_.end()) {
            g_variant_builder_add(&errors, "i", id);
          } else if (what == "clicked" && n->second.click && n->second.enabled && n->second.visible) {
            clicks.push_back(n->second.click);
          }
        }
      }
      if (method == "Event") {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_value(inv, nullptr);
      } else {
        g_dbus_method_invocation_return_value(inv, g_variant_new("(ai)", &errors));
      }
      for (auto& c : clicks) c();
      return;
    }
    if (method == "AboutToShow") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
      return;
    }
    if (method == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      return;
    }
    if (method == "Activate" || method == "SecondaryActivate") {
      std::function<void()> tapped;
      {
        std::lock_guard lk(mu_);
        tapped = tapped_;
      }
      g_dbus_method_invocation_return_value(inv, nullptr);
      if (tapped && method == "Activate") tapped();
      return;
    }
    g_dbus_method_invocation_return_value(inv, nullptr);  // ContextMenu, Scroll: the host shows the menu
  }

  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint item_reg_ = 0, menu_reg_ = 0;
  std::string name_;
  std::atomic<bool> quit_{false};

  std::mutex mu_;  // guards everything below
  std::map<int, Node> nodes_;
  int next_ = 1;
  uint32_t revision_ = 1;
  std::string tooltip_;
  std::string argb_;
  int icon_size_ = 0;
  std::function<void()> tapped_;
};

}  // namespace

base::Result<std::unique_ptr<tray::Facility>> Connect() {
  auto item = std::make_unique<Item>();
  TRY(item->Start());
  return std::unique_ptr<tray::Facility>(std::move(item));
}

}  // namespace fernwick::statusitem
