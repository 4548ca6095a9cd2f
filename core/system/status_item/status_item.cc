#include "core/system/status_item/status_item.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/system/status_item/gio_table.h"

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

class Item final : public AppItem {
 public:
  explicit Item(const GioTable& gio) : gio_(gio) {
    nodes_[0] = Node{};
    ctx_ = gio_.main_context_new();
    loop_ = gio_.main_loop_new(ctx_, FALSE);
  }
  ~Item() override {
    if (conn_) {
      if (item_reg_) gio_.dbus_connection_unregister_object(conn_, item_reg_);
      if (menu_reg_) gio_.dbus_connection_unregister_object(conn_, menu_reg_);
      if (!name_.empty()) {
        GVariant* r = gio_.dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  gio_.variant_new("(s)", name_.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (r) gio_.variant_unref(r);
      }
      gio_.dbus_connection_flush_sync(conn_, nullptr, nullptr);
      gio_.dbus_connection_close_sync(conn_, nullptr, nullptr);
      gio_.object_unref(conn_);
    }
    if (info_) gio_.dbus_node_info_unref(info_);
    gio_.main_loop_unref(loop_);
    gio_.main_context_unref(ctx_);
  }

  void SetId(const std::string& id) { id_ = id; }

  base::Status Start() {
    GError* err = nullptr;
    // The session bus named in the environment, else the user's bus; never
    // one started for us.
    const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string address = named ? named : "";
    if (address.empty()) {
      const char* run = std::getenv("XDG_RUNTIME_DIR");
      std::string bus = run ? std::string(run) + "/bus" : "";
      if (!bus.empty() && ::access(bus.c_str(), F_OK) == 0) address = "unix:path=" + bus;
    }
    if (address.empty()) return base::Fail("statusitem: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    conn_ = gio_.dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    if (!conn_) return base::Fail("statusitem: no session bus: " + ErrorText(err));
    gio_.dbus_connection_set_exit_on_close(conn_, FALSE);
    GVariant* host = gio_.dbus_connection_call_sync(
        conn_, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        gio_.variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), VariantType("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &err);
    if (!host) return base::Fail("statusitem: no StatusNotifierWatcher on the session bus: " + ErrorText(err));
    GVariant* v = nullptr;
    gio_.variant_get(host, "(v)", &v);
    bool has_host = v && gio_.variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && gio_.variant_get_boolean(v);
    if (v) gio_.variant_unref(v);
    gio_.variant_unref(host);
    if (!has_host) return base::Fail("statusitem: the StatusNotifierWatcher has no host that shows status items");

    info_ = gio_.dbus_node_info_new_for_xml(kIntrospection, &err);
    if (!info_) return base::Fail("statusitem: " + ErrorText(err));
    static const GDBusInterfaceVTable vtable = {&Item::OnCall, &Item::OnGet, nullptr, {}};
    // Calls are served on this item's own context, run by Run.
    gio_.main_context_push_thread_default(ctx_);
    item_reg_ = gio_.dbus_connection_register_object(conn_, kItemPath, info_->interfaces[0], &vtable, this, nullptr, &err);
    if (item_reg_) {
      menu_reg_ = gio_.dbus_connection_register_object(conn_, kMenuPath, info_->interfaces[1], &vtable, this, nullptr, &err);
    }
    gio_.main_context_pop_thread_default(ctx_);
    if (!item_reg_ || !menu_reg_) return base::Fail("statusitem: " + ErrorText(err));

    name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
    GVariant* owned = gio_.dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  gio_.variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                                  VariantType("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    if (!owned) return base::Fail("statusitem: could not own " + name_ + ": " + ErrorText(err));
    guint32 reply = 0;
    gio_.variant_get(owned, "(u)", &reply);
    gio_.variant_unref(owned);
    if (reply != 1) return base::Fail("statusitem: " + name_ + " is owned by another program");
    GVariant* reg = gio_.dbus_connection_call_sync(conn_, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                                "RegisterStatusNotifierItem", gio_.variant_new("(s)", name_.c_str()),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
    if (!reg) return base::Fail("statusitem: the StatusNotifierWatcher refused the item: " + ErrorText(err));
    gio_.variant_unref(reg);
    return base::Ok();
  }

  void SetIcon(int size, const std::string& grey_alpha) override {
    std::string argb;
    argb.reserve(grey_alpha.size() * 2);
    for (size_t i = 0; i + 1 < grey_alpha.size(); i += 2) {
      char g = grey_alpha[i];
      argb += {grey_alpha[i + 1], g, g, g};
    }
    SetPixmap(size, argb);
  }
  void SetLook(const std::string& title, const std::string& tooltip) override {
    {
      std::lock_guard lk(mu_);
      title_ = title;
      tooltip_ = title;
      tooltip_text_ = tooltip;
    }
    Emit(kItemPath, "org.kde.StatusNotifierItem", "NewTitle", nullptr);
    Emit(kItemPath, "org.kde.StatusNotifierItem", "NewToolTip", nullptr);
  }
  void SetPixmap(int size, const std::string& argb) override {
    {
      std::lock_guard lk(mu_);
      icon_size_ = size;
      argb_ = argb;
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
    Change(item, "label", [&](Node& n) { n.label = title; }, [&] { return gio_.variant_new_string(title.c_str()); });
  }
  void SetEnabled(tray::Facility::Item item, bool on) override {
    Change(item, "enabled", [&](Node& n) { n.enabled = on; }, [&] { return gio_.variant_new_boolean(on); });
  }
  void Show(tray::Facility::Item item) override {
    Change(item, "visible", [](Node& n) { n.visible = true; }, [this] { return gio_.variant_new_boolean(TRUE); });
  }
  void Hide(tray::Facility::Item item) override {
    Change(item, "visible", [](Node& n) { n.visible = false; }, [this] { return gio_.variant_new_boolean(FALSE); });
  }
  void RemoveAll() override {
    uint32_t rev;
    {
      std::lock_guard lk(mu_);
      nodes_.clear();
      nodes_[0] = Node{};
      rev = ++revision_;
    }
    Emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", gio_.variant_new("(ui)", rev, 0));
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
    gio_.main_context_push_thread_default(ctx_);
    if (!quit_.load()) {
      GSource* idle = gio_.idle_source_new();
      auto* fn = new std::function<void()>(ready);
      gio_.source_set_callback(
          idle,
          [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
          },
          fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
      gio_.source_attach(idle, ctx_);
      gio_.source_unref(idle);
      if (!quit_.load()) gio_.main_loop_run(loop_);
    }
    gio_.main_context_pop_thread_default(ctx_);
  }
  void Quit() override {
    if (quit_.exchange(true)) return;
    gio_.main_loop_quit(loop_);
    gio_.main_context_wakeup(ctx_);
  }

 private:
  // The message of err, which is freed.
  std::string ErrorText(GError* err) const {
    std::string s = err && err->message ? err->message : "unknown error";
    if (err) gio_.error_free(err);
    return s;
  }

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
    Emit(kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", gio_.variant_new("(ui)", rev, parent));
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
    gio_.variant_builder_init(&props, VariantType("a{sv}"));
    gio_.variant_builder_add(&props, "{sv}", prop, value());
    GVariantBuilder updated;
    gio_.variant_builder_init(&updated, VariantType("a(ia{sv})"));
    gio_.variant_builder_add(&updated, "(ia{sv})", id, &props);
    Emit(kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
         gio_.variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
  }

  void Emit(const char* path, const char* iface, const char* signal, GVariant* args) {
    if (!conn_) {
      if (args) gio_.variant_unref(gio_.variant_ref_sink(args));
      return;
    }
    gio_.dbus_connection_emit_signal(conn_, nullptr, path, iface, signal, args, nullptr);
  }

  // mu_ held.
  GVariant* Props(int id, const Node& n) {
    GVariantBuilder b;
    gio_.variant_builder_init(&b, VariantType("a{sv}"));
    if (n.separator) {
      gio_.variant_builder_add(&b, "{sv}", "type", gio_.variant_new_string("separator"));
    } else if (id != 0) {
      gio_.variant_builder_add(&b, "{sv}", "label", gio_.variant_new_string(n.label.c_str()));
      gio_.variant_builder_add(&b, "{sv}", "enabled", gio_.variant_new_boolean(n.enabled));
    }
    if (id != 0) gio_.variant_builder_add(&b, "{sv}", "visible", gio_.variant_new_boolean(n.visible));
    if (!n.children.empty()) gio_.variant_builder_add(&b, "{sv}", "children-display", gio_.variant_new_string("submenu"));
    return gio_.variant_builder_end(&b);
  }
  // mu_ held; depth -1 is every level.
  GVariant* Layout(int id, int depth) {
    const Node& n = nodes_[id];
    GVariantBuilder kids;
    gio_.variant_builder_init(&kids, VariantType("av"));
    if (depth != 0) {
      for (int c : n.children) gio_.variant_builder_add(&kids, "v", Layout(c, depth < 0 ? -1 : depth - 1));
    }
    return gio_.variant_new("(i@a{sv}av)", id, Props(id, n), &kids);
  }

  GVariant* ItemProperty(const char* name) {
    std::lock_guard lk(mu_);
    std::string p = name;
    if (p == "Category") return gio_.variant_new_string("ApplicationStatus");
    if (p == "Id") return gio_.variant_new_string(id_.c_str());
    if (p == "Title") return gio_.variant_new_string(title_.c_str());
    if (p == "Status") return gio_.variant_new_string("Active");
    if (p == "WindowId") return gio_.variant_new_int32(0);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") return gio_.variant_new_string("");
    if (p == "ItemIsMenu") return gio_.variant_new_boolean(TRUE);
    if (p == "Menu") return gio_.variant_new_object_path(kMenuPath);
    if (p == "IconPixmap" || p == "ToolTip") {
      GVariantBuilder pix;
      gio_.variant_builder_init(&pix, VariantType("a(iiay)"));
      if (!argb_.empty() && p == "IconPixmap") {
        GVariant* bytes = gio_.variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
        gio_.variant_builder_add(&pix, "(ii@ay)", icon_size_, icon_size_, bytes);
      }
      if (p == "IconPixmap") return gio_.variant_builder_end(&pix);
      return gio_.variant_new("(sa(iiay)ss)", "", &pix, tooltip_.c_str(), tooltip_text_.c_str());
    }
    if (p == "Version") return gio_.variant_new_uint32(3);
    if (p == "TextDirection") return gio_.variant_new_string("ltr");
    if (p == "IconThemePath") return gio_.variant_new_strv(nullptr, 0);
    return nullptr;
  }

  static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name,
                         GError** error, gpointer self) {
    auto* item = static_cast<Item*>(self);
    if (std::string(path) == kMenuPath && std::string(name) == "Status") return item->gio_.variant_new_string("normal");
    GVariant* v = item->ItemProperty(name);
    if (!v) item->gio_.set_error(error, item->gio_.dbus_error_quark(), G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return v;
  }

  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
    static_cast<Item*>(self)->Call(method, params, inv);
  }

  void Call(const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
    if (method == "GetLayout") {
      gint32 parent = 0, depth = -1;
      gio_.variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      std::lock_guard lk(mu_);
      if (!nodes_.contains(parent)) {
        gio_.dbus_method_invocation_return_error(inv, gio_.dbus_error_quark(), G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
        return;
      }
      gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(u@(ia{sv}av))", revision_, Layout(parent, depth)));
      return;
    }
    if (method == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      gio_.variant_get(params, "(ai@as)", &ids, nullptr);
      GVariantBuilder out;
      gio_.variant_builder_init(&out, VariantType("a(ia{sv})"));
      {
        std::lock_guard lk(mu_);
        gint32 id;
        while (gio_.variant_iter_loop(ids, "i", &id)) {
          auto it = nodes_.find(id);
          if (it != nodes_.end()) gio_.variant_builder_add(&out, "(i@a{sv})", id, Props(id, it->second));
        }
      }
      gio_.variant_iter_free(ids);
      gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(a(ia{sv}))", &out));
      return;
    }
    if (method == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      gio_.variant_get(params, "(i&s)", &id, &name);
      std::lock_guard lk(mu_);
      auto it = nodes_.find(id);
      GVariant* v = nullptr;
      if (it != nodes_.end()) {
        GVariant* props = Props(id, it->second);
        v = gio_.variant_lookup_value(props, name, nullptr);
        gio_.variant_unref(gio_.variant_ref_sink(props));
      }
      if (!v) {
        gio_.dbus_method_invocation_return_error(inv, gio_.dbus_error_quark(), G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
        return;
      }
      gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(v)", v));
      gio_.variant_unref(v);
      return;
    }
    if (method == "Event" || method == "EventGroup") {
      std::vector<std::pair<int, std::string>> events;
      if (method == "Event") {
        gint32 id = 0;
        const gchar* what = nullptr;
        gio_.variant_get(params, "(i&s@vu)", &id, &what, nullptr, nullptr);
        events.push_back({id, what});
      } else {
        GVariantIter* it = nullptr;
        gio_.variant_get(params, "(a(isvu))", &it);
        gint32 id;
        const gchar* what;
        while (gio_.variant_iter_loop(it, "(i&svu)", &id, &what, nullptr, nullptr)) events.push_back({id, what});
        gio_.variant_iter_free(it);
      }
      std::vector<std::function<void()>> clicks;
      GVariantBuilder errors;
      gio_.variant_builder_init(&errors, VariantType("ai"));
      {
        std::lock_guard lk(mu_);
        for (const auto& [id, what] : events) {
          auto n = nodes_.find(id);
          if (n == nodes_.end()) {
            gio_.variant_builder_add(&errors, "i", id);
          } else if (what == "clicked" && n->second.click && n->second.enabled && n->second.visible) {
            clicks.push_back(n->second.click);
          }
        }
      }
      if (method == "Event") {
        gio_.variant_builder_clear(&errors);
        gio_.dbus_method_invocation_return_value(inv, nullptr);
      } else {
        gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(ai)", &errors));
      }
      for (auto& c : clicks) c();
      return;
    }
    if (method == "AboutToShow") {
      gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(b)", FALSE));
      return;
    }
    if (method == "AboutToShowGroup") {
      gio_.dbus_method_invocation_return_value(inv, gio_.variant_new("(@ai@ai)", gio_.variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                gio_.variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
      return;
    }
    if (method == "Activate" || method == "SecondaryActivate") {
      std::function<void()> tapped;
      {
        std::lock_guard lk(mu_);
        tapped = tapped_;
      }
      gio_.dbus_method_invocation_return_value(inv, nullptr);
      if (tapped && method == "Activate") tapped();
      return;
    }
    gio_.dbus_method_invocation_return_value(inv, nullptr);  // ContextMenu, Scroll: the host shows the menu
  }

  const GioTable& gio_;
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
  std::string id_ = "fernwick", title_ = "Fernwick";
  std::string tooltip_, tooltip_text_;
  std::string argb_;
  int icon_size_ = 0;
  std::function<void()> tapped_;
};

}  // namespace

base::Result<std::unique_ptr<tray::Facility>> Connect() {
  const GioTable* gio = TRY(Gio());
  auto item = std::make_unique<Item>(*gio);
  TRY(item->Start());
  return std::unique_ptr<tray::Facility>(std::move(item));
}

base::Result<std::unique_ptr<AppItem>> ConnectApp(const std::string& id) {
  const GioTable* gio = TRY(Gio());
  auto item = std::make_unique<Item>(*gio);
  item->SetId(id);
  TRY(item->Start());
  return std::unique_ptr<AppItem>(std::move(item));
}

}  // namespace fernwick::statusitem
