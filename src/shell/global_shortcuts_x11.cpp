// System-wide shortcuts on X11: a passive key grab on the root window for every
// registered combination, in each of its Num Lock and Caps Lock variants, with
// the presses read by a GDK filter on the root window (so they arrive on the
// main thread). Held keys auto-repeat as a run of presses with one release at
// the end; only the first press of a run reaches the handler.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shell/global_shortcuts.h"

namespace tavik::shell {

namespace {

// The keysym of a W3C key code, or NoSymbol.
KeySym keysym_for_code(const std::string& code) {
  if (code == "Space") return XK_space;
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return XK_0 + (code[5] - '0');
  }
  return NoSymbol;
}

// The modifier bit (Mod1..Mod5) that holds one of the keysyms, or 0.
unsigned modifier_mask_for(Display* dpy, std::initializer_list<KeySym> keysyms) {
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  unsigned mask = 0;
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex && !mask; ++mod) {
    for (int k = 0; k < map->max_keypermod && !mask; ++k) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (!code) continue;
      for (KeySym sym : keysyms) {
        if (XkbKeycodeToKeysym(dpy, code, 0, 0) == sym) mask = 1u << mod;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

class X11GlobalShortcuts : public GlobalShortcutBackend {
 public:
  X11GlobalShortcuts(GdkDisplay* display, ShortcutHandler handler)
      : display_(display),
        dpy_(GDK_DISPLAY_XDISPLAY(display)),
        root_(DefaultRootWindow(dpy_)),
        handler_(std::move(handler)) {
    alt_mask_ = modifier_mask_for(dpy_, {XK_Alt_L, XK_Alt_R, XK_Meta_L});
    if (!alt_mask_) alt_mask_ = Mod1Mask;
    super_mask_ = modifier_mask_for(dpy_, {XK_Super_L, XK_Super_R});
    if (!super_mask_) super_mask_ = Mod4Mask;
    num_lock_mask_ = modifier_mask_for(dpy_, {XK_Num_Lock});
    // A held key then repeats as presses only, with one release at the end.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    root_window_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
    gdk_window_add_filter(root_window_, &X11GlobalShortcuts::filter, this);
  }

  ~X11GlobalShortcuts() override {
    gdk_window_remove_filter(root_window_, &X11GlobalShortcuts::filter, this);
    for (const auto& grab : grabs_) ungrab(grab);
    XFlush(dpy_);
  }

  ShellResult register_shortcut(const Shortcut& shortcut) override {
    auto grab = to_grab(shortcut);
    if (!grab) return std::unexpected(grab.error());
    if (find(shortcut) != grabs_.end()) {
      return std::unexpected(ShellError(describe(shortcut) + " is already registered"));
    }
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_variants()) {
      XGrabKey(dpy_, grab->keycode, grab->mask | extra, root_, False, GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
      // Take back the variants that were granted before the refusal.
      ungrab(*grab);
      if (error == BadAccess) {
        return std::unexpected(
            ShellError(describe(shortcut) + " is already taken by another application"));
      }
      return std::unexpected(ShellError("could not grab " + describe(shortcut) + " (X error " +
                                        std::to_string(error) + ")"));
    }
    grabs_.push_back(*grab);
    return {};
  }

  ShellResult unregister_shortcut(const Shortcut& shortcut) override {
    auto it = find(shortcut);
    if (it == grabs_.end()) {
      return std::unexpected(ShellError(describe(shortcut) + " is not registered"));
    }
    ungrab(*it);
    XFlush(dpy_);
    grabs_.erase(it);
    return {};
  }

 private:
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode = 0;
    unsigned mask = 0;
    bool held = false;  // pressed and not yet released
  };

  std::expected<Grab, ShellError> to_grab(const Shortcut& shortcut) const {
    const KeySym sym = keysym_for_code(shortcut.code);
    if (sym == NoSymbol) {
      return std::unexpected(ShellError("unsupported key code " + shortcut.code));
    }
    const KeyCode keycode = XKeysymToKeycode(dpy_, sym);
    if (!keycode) {
      return std::unexpected(ShellError("the keyboard has no key for " + shortcut.code));
    }
    unsigned mask = 0;
    if (shortcut.modifiers & kControl) mask |= ControlMask;
    if (shortcut.modifiers & kShift) mask |= ShiftMask;
    if (shortcut.modifiers & kAlt) mask |= alt_mask_;
    if (shortcut.modifiers & kSuper) mask |= super_mask_;
    return Grab{shortcut, keycode, mask, false};
  }

  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> out{0, LockMask};
    if (num_lock_mask_) {
      out.push_back(num_lock_mask_);
      out.push_back(num_lock_mask_ | LockMask);
    }
    return out;
  }

  void ungrab(const Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_variants()) XUngrabKey(dpy_, grab.keycode, grab.mask | extra, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  std::vector<Grab>::iterator find(const Shortcut& shortcut) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.shortcut == shortcut; });
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11GlobalShortcuts*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    return self->on_key(event->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }

  bool on_key(const XKeyEvent& key) {
    const unsigned relevant = ControlMask | ShiftMask | alt_mask_ | super_mask_;
    const bool press = key.type == KeyPress;
    for (auto& grab : grabs_) {
      if (grab.keycode != key.keycode) continue;
      // A release may come with the modifiers already let go; a press must
      // carry exactly the shortcut's modifiers.
      if (press && (key.state & relevant) != grab.mask) continue;
      if (press) {
        if (grab.held) return true;  // auto-repeat
        grab.held = true;
      } else {
        if (!grab.held) continue;  // a release without its press
        grab.held = false;
      }
      const Shortcut shortcut = grab.shortcut;  // the handler may change the grabs
      handler_(shortcut, press ? ShortcutState::Pressed : ShortcutState::Released);
      return true;
    }
    return false;
  }

  GdkDisplay* display_;
  Display* dpy_;
  ::Window root_;
  GdkWindow* root_window_ = nullptr;
  ShortcutHandler handler_;
  unsigned alt_mask_ = 0, super_mask_ = 0, num_lock_mask_ = 0;
  std::vector<Grab> grabs_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcutBackend>, ShellError> make_global_shortcut_backend(
    ShortcutHandler handler) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    return std::unexpected(ShellError("global shortcuts need an X11 display"));
  }
  return std::make_unique<X11GlobalShortcuts>(display, std::move(handler));
}

}  // namespace tavik::shell
