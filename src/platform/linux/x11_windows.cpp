/*
 * Answers questions about other clients' windows from X properties, server queries and /proc. A
 * window or process can vanish between two calls, so a failed lookup ends in nullopt or an unset
 * field. app_identity gathers the identifiers it can find, and app_id then picks one by
 * preference. topmost_window_of walks the stacking list, filters it with window_pid and takes the
 * first window that window_info classes as Normal. No window data is kept between calls.
 */
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavik::platform::x11 {
namespace {

// Names and identifiers are short; a longer value is none of them and is
// not read past this many 32-bit units (1 KiB).
constexpr long kMostNameUnits = 256;

std::optional<std::string> text_property(Connection& connection, Window window,
                                         std::string_view name) {
  auto property = connection.get_property(window, connection.atom(name), false, AnyPropertyType,
                                          kMostNameUnits);
  // Bytes left over mean the value exceeds the cap; it is rejected whole, since a cut-off name
  // would pass for a different identifier.
  if (!property || property->format != 8 || property->bytes.empty() || property->bytes_after > 0)
    return std::nullopt;
  std::string text = property->bytes;
  // Just one closing NUL goes, so the separator inside WM_CLASS survives: "gedit\0Gedit\0" becomes
  // "gedit\0Gedit". A lone NUL yields an empty string rather than nullopt, so app_id has to test
  // for empty as well.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Reads to the end of the stream instead of asking for a size first, because /proc files report a
// size of 0. A file that cannot be opened gives an empty string, and the callers' loops then find
// nothing.
std::string read_whole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::optional<std::string> flatpak_id(pid_t pid) {
  // A Flatpak sandbox carries its description at its root; "name" in the
  // [Application] group is the application's id.
  std::string info = read_whole("/proc/" + std::to_string(pid) + "/root/.flatpak-info");
  bool in_application = false;
  size_t start = 0;
  while (start < info.size()) {
    size_t end = info.find('\n', start);
    if (end == std::string::npos) end = info.size();
    std::string_view line(info.data() + start, end - start);
    if (!line.empty() && line.front() == '[') {
      // Each group header sets the flag anew, so a "name=" line in a later group is not taken for
      // the application's id.
      in_application = line == "[Application]";
    } else if (in_application && line.starts_with("name=") && line.size() > 5) {
      return std::string(line.substr(5));
    }
    // Without a final newline, end equals info.size(), so start moves past it and the loop stops.
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> launched_desktop_file(pid_t pid) {
  // Set by the launcher of a desktop file; children inherit it, so it counts
  // only with its own pid next to it.
  std::string environment = read_whole("/proc/" + std::to_string(pid) + "/environ");
  std::optional<std::string> file, owner;
  size_t start = 0;
  while (start < environment.size()) {
    size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    std::string_view entry(environment.data() + start, end - start);
    if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) {
      file = std::string(entry.substr(26));
    } else if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) {
      owner = std::string(entry.substr(30));
    }
    start = end + 1;
  }
  // A missing owner compares unequal too. If a launcher starts process 400 and that starts 412,
  // the child inherits the file with owner 400; asked about 412, this gives nullopt.
  if (!file || file->empty() || owner != std::to_string(pid)) return std::nullopt;
  return desktop_file_id(*file);
}

bool has_atom(const std::vector<unsigned long>& list, Atom atom) {
  return std::find(list.begin(), list.end(), atom) != list.end();
}

}  // namespace

std::optional<Window> active_window(Connection& connection) {
  Window root = connection.root();
  // Once a window manager is present its answer is final: a missing or None active window gives
  // nullopt and the input focus is not consulted.
  if (connection.get_window_property(root, "_NET_SUPPORTING_WM_CHECK")) {
    std::optional<Window> active = connection.get_window_property(root, "_NET_ACTIVE_WINDOW");
    if (!active || *active == None) return std::nullopt;
    return active;
  }
  // No window manager: the focus window's top-level ancestor.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection.display(), &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  // The focus may sit on a nested child window, so this climbs parent by parent until the parent
  // is the root. A window destroyed on the way makes the query fail and ends the search.
  for (Window window = focus;;) {
    Window parent = None, root_return = None, *children = nullptr;
    unsigned int count = 0;
    ErrorTrap trap(connection.display());
    Status status =
        XQueryTree(connection.display(), window, &root_return, &parent, &children, &count);
    // Xlib allocates the child list even though only the parent is wanted, so it is released
    // before any of the exits below.
    if (children != nullptr) XFree(children);
    if (!status || !trap.ok()) return std::nullopt;
    if (parent == root) return window;
    window = parent;
  }
}

std::optional<pid_t> window_pid(Connection& connection, Window window) {
  int event_base = 0, error_base = 0;
  if (XResQueryExtension(connection.display(), &event_base, &error_base)) {
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    ErrorTrap trap(connection.display());
    Status status = XResQueryClientIds(connection.display(), 1, &wanted, &count, &ids);
    pid_t pid = -1;
    if (status == Success && trap.ok()) {
      // pid starts at -1 and the loop stops at the first positive value, so entries without a
      // usable pid are passed over.
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
    }
    if (ids != nullptr) XResClientIdsDestroy(count, ids);
    if (pid > 0) return pid;
  }
  // Reached when the extension is absent or gave no pid. The client sets this property itself, so
  // it may be missing; values of 0 or below are discarded.
  std::optional<long> pid = connection.get_cardinal_property(window, "_NET_WM_PID");
  if (pid && *pid > 0) return static_cast<pid_t>(*pid);
  return std::nullopt;
}

std::string desktop_file_id(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.ends_with(".desktop")) name.remove_suffix(8);
  return std::string(name);
}

AppIdentity app_identity(Connection& connection, Window window, pid_t pid) {
  AppIdentity identity;
  // Without a pid there is no /proc entry to read, but the window's own properties are still
  // consulted.
  if (pid > 0) {
    identity.flatpak_id = flatpak_id(pid);
    identity.launched_desktop = launched_desktop_file(pid);
  }
  identity.window_app_id = text_property(connection, window, "_GTK_APPLICATION_ID");
  if (!identity.window_app_id) {
    if (auto file = text_property(connection, window, "_KDE_NET_WM_DESKTOP_FILE")) {
      identity.window_app_id = desktop_file_id(*file);
    }
  }
  // WM_CLASS holds the instance name and then the class, each ending in a NUL.
  if (auto hint = text_property(connection, window, "WM_CLASS")) {
    // With "gedit\0Gedit", end is 5 and the text after it is "Gedit". The second cut drops
    // anything behind a further NUL; a value with no separator leaves wm_class unset.
    const std::size_t end = hint->find('\0');
    if (end != std::string::npos) {
      std::string cls = hint->substr(end + 1);
      cls = cls.substr(0, cls.find('\0'));
      if (!cls.empty()) identity.wm_class = cls;
    }
  }
  return identity;
}

std::optional<std::string> app_id(const AppIdentity& identity) {
  // The order of this list is the order of preference, so rearranging it changes which identifier
  // an application is known by.
  for (const auto* candidate : {&identity.flatpak_id, &identity.window_app_id,
                                &identity.launched_desktop, &identity.wm_class}) {
    if (*candidate && !(*candidate)->empty()) return *candidate;
  }
  return std::nullopt;
}

std::vector<Window> client_windows_front_to_back(Connection& connection) {
  std::vector<unsigned long> stacking =
      connection.get_list_property(connection.root(), "_NET_CLIENT_LIST_STACKING");
  // This list is in mapping order, oldest first, so on this path the reversal below puts the
  // newest window first, not necessarily the topmost.
  if (stacking.empty())
    stacking = connection.get_list_property(connection.root(), "_NET_CLIENT_LIST");
  // The stacking property runs from bottom to top, hence the reverse iterators.
  return {stacking.rbegin(), stacking.rend()};
}

std::optional<WindowInfo> window_info(Connection& connection, Window window) {
  Display* display = connection.display();
  WindowInfo info;
  XWindowAttributes attributes;
  {
    ErrorTrap trap(display);
    if (!XGetWindowAttributes(display, window, &attributes) || !trap.ok()) return std::nullopt;
  }
  int x = 0, y = 0;
  Window child = None;
  {
    ErrorTrap trap(display);
    // The attributes' own x and y are relative to the parent, which is a decoration frame under a
    // reparenting window manager. Translating the window's origin gives root coordinates.
    if (!XTranslateCoordinates(display, window, connection.root(), 0, 0, &x, &y, &child) ||
        !trap.ok()) {
      return std::nullopt;
    }
  }
  std::vector<unsigned long> extents = connection.get_list_property(window, "_NET_FRAME_EXTENTS");
  long left = 0, right = 0, top = 0, bottom = 0;
  // The property's order is left, right, top, bottom. Extents 1, 1, 30, 1 around an 800x600 client
  // at (100, 100) give a frame at (99, 70) of 802x631. With any other count the extents stay 0 and
  // the client area stands for the frame.
  if (extents.size() == 4) {
    left = static_cast<long>(extents[0]), right = static_cast<long>(extents[1]);
    top = static_cast<long>(extents[2]), bottom = static_cast<long>(extents[3]);
  }
  info.x = x - static_cast<int>(left);
  info.y = y - static_cast<int>(top);
  info.width = attributes.width + static_cast<int>(left + right);
  info.height = attributes.height + static_cast<int>(top + bottom);

  std::vector<unsigned long> state = connection.get_list_property(window, "_NET_WM_STATE");
  info.above = has_atom(state, connection.atom("_NET_WM_STATE_ABOVE"));
  info.below = has_atom(state, connection.atom("_NET_WM_STATE_BELOW"));
  info.viewable = attributes.map_state == IsViewable &&
                  !has_atom(state, connection.atom("_NET_WM_STATE_HIDDEN"));

  struct KindName {
    const char* name;
    WindowKind kind;
  };
  static const KindName kinds[] = {
      {"_NET_WM_WINDOW_TYPE_NORMAL", WindowKind::Normal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", WindowKind::Normal},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowKind::Desktop},
      {"_NET_WM_WINDOW_TYPE_DOCK", WindowKind::Dock},
      {"_NET_WM_WINDOW_TYPE_UTILITY", WindowKind::Floating},
      {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowKind::Floating},
      {"_NET_WM_WINDOW_TYPE_SPLASH", WindowKind::Floating},
      {"_NET_WM_WINDOW_TYPE_MENU", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_COMBO", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_DND", WindowKind::Menu},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowKind::Notification},
  };
  // The first type the window lists that we know decides.
  for (unsigned long type : connection.get_list_property(window, "_NET_WM_WINDOW_TYPE")) {
    // Applications list types by preference, so unknown ones are skipped until one matches. If
    // none does, kind keeps its default, Normal.
    auto found = std::find_if(std::begin(kinds), std::end(kinds),
                              [&](const KindName& k) { return connection.atom(k.name) == type; });
    if (found != std::end(kinds)) {
      info.kind = found->kind;
      break;
    }
  }
  return info;
}

std::optional<Window> topmost_window_of(Connection& connection, pid_t pid) {
  for (Window window : client_windows_front_to_back(connection)) {
    // An unknown owner (nullopt) also differs from pid, so such windows are skipped before the
    // costlier window_info queries.
    if (window_pid(connection, window) != pid) continue;
    std::optional<WindowInfo> info = window_info(connection, window);
    // Viewability is not tested, which lets minimised windows through. A window that vanished
    // meanwhile has no info, and the search goes on to the next.
    if (info && info->kind == WindowKind::Normal) return window;
  }
  return std::nullopt;
}

}  // namespace tavik::platform::x11
