#include "app/screens/shell/asking_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace fernwick::app::screens {
namespace {

// Command lines longer than this are read only this far.
constexpr size_t kCmdlineLimit = 64 * 1024;
// At most this many windows of the list are read.
constexpr uint32_t kWindowLimit = 4096;

std::string readCmdline(int dirfd, const char* pid) {
  const std::string path = std::string(pid) + "/cmdline";
  const int fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  while (out.size() < kCmdlineLimit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool holdsAppWindow(std::string_view cmdline, std::string_view appID) {
  std::string_view before;
  while (!cmdline.empty()) {
    const size_t end = cmdline.find('\0');
    const std::string_view arg = cmdline.substr(0, end);
    if (before == "--app-window" && arg == appID) return true;
    before = arg;
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return false;
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class X11 {
 public:
  explicit X11(xcb_connection_t* c) : c_(c) {}

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, static_cast<uint16_t>(strlen(name)), name), nullptr), &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  std::string name(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr), &std::free);
    if (!r) return "";
    return std::string(xcb_get_atom_name_name(r.get()), static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
  }
  // The 32-bit values of a property, at most limit of them.
  std::vector<uint32_t> values(xcb_window_t w, xcb_atom_t property, uint32_t limit) {
    if (property == XCB_ATOM_NONE) return {};
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, limit), nullptr),
        &std::free);
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.get()) / 4);
  }
  // The window's outer frame in root coordinates: its area and the frame
  // extents the window manager put around it.
  std::optional<controls::Rect> frame(xcb_window_t w, xcb_window_t root, xcb_atom_t extents) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr), &std::free);
    if (!g) return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root, 0, 0), nullptr), &std::free);
    if (!t) return std::nullopt;
    controls::Rect r{double(t->dst_x), double(t->dst_y), double(g->width), double(g->height)};
    const std::vector<uint32_t> e = values(w, extents, 4);  // left, right, top, bottom
    if (e.size() == 4) r = {r.x - e[0], r.y - e[2], r.width + e[0] + e[1], r.height + e[2] + e[3]};
    return r;
  }

 private:
  xcb_connection_t* c_;
};

}  // namespace

std::set<int64_t> AppWindowProcesses(std::string_view appID, const std::string& procRoot) {
  std::set<int64_t> out;
  if (!controls::RequestWindow::isAppID(appID)) return out;
  DIR* dir = ::opendir(procRoot.c_str());
  if (!dir) return out;
  const uid_t me = ::getuid();
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || st.st_uid != me) continue;
    if (holdsAppWindow(readCmdline(::dirfd(dir), e->d_name), appID)) out.insert(pid);
  }
  ::closedir(dir);
  return out;
}

std::vector<controls::ListedWindow> X11Windows() {
  std::vector<controls::ListedWindow> out;
  auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = native ? native->connection() : nullptr;
  if (!c) return out;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return out;
  X11 x(c);
  const xcb_window_t root = screen->root;
  const xcb_atom_t stacking = x.atom("_NET_CLIENT_LIST_STACKING"), pidAtom = x.atom("_NET_WM_PID"),
                   current = x.atom("_NET_CURRENT_DESKTOP"), desktopAtom = x.atom("_NET_WM_DESKTOP"),
                   state = x.atom("_NET_WM_STATE"), hidden = x.atom("_NET_WM_STATE_HIDDEN"),
                   type = x.atom("_NET_WM_WINDOW_TYPE"), normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL"),
                   dialog = x.atom("_NET_WM_WINDOW_TYPE_DIALOG"), opacity = x.atom("_NET_WM_WINDOW_OPACITY"),
                   extents = x.atom("_NET_FRAME_EXTENTS");
  const std::vector<uint32_t> desk = x.values(root, current, 1);
  const std::vector<uint32_t> list = x.values(root, stacking, kWindowLimit);
  // The list runs from the bottom of the stack to the top.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const xcb_window_t w = *it;
    controls::ListedWindow lw;
    const std::vector<uint32_t> pid = x.values(w, pidAtom, 1);
    lw.pid = pid.empty() ? 0 : pid[0];
    const std::vector<uint32_t> d = x.values(w, desktopAtom, 1);
    // 0xFFFFFFFF: on every desktop.
    lw.onCurrentDesktop = d.empty() || desk.empty() || d[0] == 0xFFFFFFFFu || d[0] == desk[0];
    for (uint32_t s : x.values(w, state, 64))
      if (s == hidden) lw.hidden = true;
    // The first of its types that is a standard one counts (Qt puts a
    // KDE type of its own before it); none makes a normal window.
    lw.normalOrDialog = true;
    for (uint32_t t : x.values(w, type, 16)) {
      if (t == normal || t == dialog) break;
      if (x.name(t).starts_with("_NET_WM_WINDOW_TYPE_")) {
        lw.normalOrDialog = false;
        break;
      }
    }
    const std::vector<uint32_t> o = x.values(w, opacity, 1);
    lw.opacity = o.empty() ? 1.0 : double(o[0]) / 0xFFFFFFFFu;
    const std::optional<controls::Rect> f = x.frame(w, root, extents);
    if (!f) continue;
    lw.frame = *f;
    out.push_back(lw);
  }
  return out;
}

std::optional<controls::Rect> LiveAskingWindowFrame(std::string_view appID) {
  const std::set<int64_t> pids = AppWindowProcesses(appID);
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (pids.empty() || !primary) return std::nullopt;
  return controls::RequestWindow::firstAskingWindowFrame(X11Windows(), pids, primary->geometry().height());
}

}  // namespace fernwick::app::screens
