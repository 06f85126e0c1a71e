#include "platform/linux/x11_key_grabs.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

namespace tavik::platform::x11 {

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

class X11KeyGrabs : public KeyGrabs {
 public:
  X11KeyGrabs(GdkDisplay* display, Handler handler)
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
    gdk_window_add_filter(root_window_, &X11KeyGrabs::filter, this);
  }

  ~X11KeyGrabs() override {
    gdk_window_remove_filter(root_window_, &X11KeyGrabs::filter, this);
    for (const auto& grab : grabs_) release(grab);
    XFlush(dpy_);
  }

  std::expected<void, KeyGrabError> grab(const KeyCombination& keys) override {
    auto grab = to_grab(keys);
    if (!grab) return std::unexpected(grab.error());
    if (find(keys) != grabs_.end()) return failed(Kind::AlreadyHeld);
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_variants()) {
      XGrabKey(dpy_, grab->keycode, grab->mask | extra, root_, False, GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
      // Take back the variants that were granted before the refusal.
      release(*grab);
      if (error == BadAccess) return failed(Kind::Taken);
      return failed(Kind::Refused, error);
    }
    grabs_.push_back(*grab);
    return {};
  }

  std::expected<void, KeyGrabError> ungrab(const KeyCombination& keys) override {
    auto it = find(keys);
    if (it == grabs_.end()) return failed(Kind::NotHeld);
    release(*it);
    XFlush(dpy_);
    grabs_.erase(it);
    return {};
  }

 private:
  using Kind = KeyGrabError::Kind;

  static std::unexpected<KeyGrabError> failed(Kind kind, int x_error = 0) {
    return std::unexpected<KeyGrabError>(KeyGrabError{kind, x_error});
  }

  struct Grab {
    KeyCombination keys;
    KeyCode keycode = 0;
    unsigned mask = 0;
    bool held = false;  // pressed and not yet released
  };

  std::expected<Grab, KeyGrabError> to_grab(const KeyCombination& keys) const {
    const KeySym sym = keysym_for_code(keys.code);
    if (sym == NoSymbol) return failed(Kind::UnsupportedCode);
    const KeyCode keycode = XKeysymToKeycode(dpy_, sym);
    if (!keycode) return failed(Kind::NoKey);
    unsigned mask = 0;
    if (keys.modifiers & kControlKey) mask |= ControlMask;
    if (keys.modifiers & kShiftKey) mask |= ShiftMask;
    if (keys.modifiers & kAltKey) mask |= alt_mask_;
    if (keys.modifiers & kSuperKey) mask |= super_mask_;
    return Grab{keys, keycode, mask, false};
  }

  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> out{0, LockMask};
    if (num_lock_mask_) {
      out.push_back(num_lock_mask_);
      out.push_back(num_lock_mask_ | LockMask);
    }
    return out;
  }

  void release(const Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned extra : lock_variants()) XUngrabKey(dpy_, grab.keycode, grab.mask | extra, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  std::vector<Grab>::iterator find(const KeyCombination& keys) {
    return std::ranges::find_if(grabs_, [&](const Grab& g) { return g.keys == keys; });
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11KeyGrabs*>(data);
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
      // carry exactly the combination's modifiers.
      if (press && (key.state & relevant) != grab.mask) continue;
      if (press) {
        if (grab.held) return true;  // auto-repeat
        grab.held = true;
      } else {
        if (!grab.held) continue;  // a release without its press
        grab.held = false;
      }
      const KeyCombination keys = grab.keys;  // the handler may change the grabs
      handler_(keys, press);
      return true;
    }
    return false;
  }

  GdkDisplay* display_;
  Display* dpy_;
  ::Window root_;
  GdkWindow* root_window_ = nullptr;
  Handler handler_;
  unsigned alt_mask_ = 0, super_mask_ = 0, num_lock_mask_ = 0;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<KeyGrabs> KeyGrabs::open(GdkDisplay* display, Handler handler) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<X11KeyGrabs>(display, std::move(handler));
}

}  // namespace tavik::platform::x11
