// A clipboard owner for desktop tests that offers several targets at once.
//
//   tavik-clip-owner [--hang] TARGET=TEXT | TARGET=@FILE | --form TARGET TEXT ...
//       owns CLIPBOARD with the given targets, prints "owned" once it does, and
//       runs until SIGTERM or until another client takes the clipboard.
//       With --hang it owns the clipboard but never answers a request.
//   tavik-clip-owner --series COUNT --interval MS [--prefix TEXT] [--log FILE]
//       offers COUNT distinct texts (prefix + index) one after another, MS
//       apart, logging "<index> <wall-clock ms>" per copy, then keeps the last.
//   tavik-clip-owner --manager
//       a stand-in clipboard manager: owns CLIPBOARD_MANAGER, and on a
//       SAVE_TARGETS request copies the asked targets from the clipboard's
//       owner, prints "saved <target>" for each, then offers them itself.
//   tavik-clip-owner --write-and-quit TEXT
//       writes TEXT through the program's own pasteboard and ends, handing
//       the clipboard to a running manager on the way out.
//   tavik-clip-owner --hostile MODE [--targets N] [--delay MS] TARGET=TEXT ...
//       an owner that misbehaves the way MODE says, printing "asked TARGET"
//       for each data request and "abandoned" when a requestor leaves a
//       transfer unfinished:
//         endless-incr  answers the first target by INCR with 1 MB chunks
//                       for ever
//         drip          answers it by INCR with 16 bytes every --delay MS
//                       (200 by default) for ever
//         many-targets  lists --targets N (100000 by default) extra targets
//                       after the given ones, and answers the given ones
//         delay         answers TARGETS at once and each target's data only
//                       after --delay MS
//         as-told       answers each target at once, in the kind its form
//                       names, printing "delivered TARGET" once the
//                       requestor has taken the data
//       --answer TARGET TYPE FORMAT DATA offers a form answered with that
//       property type and format (16 and 32 pack DATA's bytes into items);
//       --incr-answer the same, sent by INCR in 4-byte chunks. Either one
//       alone means --hostile as-told.
//   tavik-clip-owner --hostile-image png-bomb | png-wide-row | tiff-bomb | tiff-without-data
//       offers one image built to hurt a decoder (a PNG claiming 11585x11585
//       with no pixel data, a valid 19.5 KB PNG of 20,000,000 x 1 pixels, a
//       15 KB TIFF that expands to 11585x11585, a TIFF claiming that size
//       with no strip data), printing "served <target>"
//       after each answer, until SIGTERM or until the clipboard is taken.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostile_images.h"
#include "platform/linux/selection_owner.h"
#include "platform/linux/selection_reader.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_pasteboard.h"

using tavik::platform::x11::SelectionForm;
using tavik::platform::x11::SelectionOwner;

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Waits up to ms for a stop signal; true when one came.
bool stop_requested(int ms) {
  sigset_t set = stop_signals();
  timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  return sigtimedwait(&set, nullptr, &wait) > 0;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tavik-clip-owner: %s\n", message.c_str());
  return 1;
}

int hang() {
  // Own the clipboard from a plain connection whose events nobody reads.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("no display");
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
  XSync(display, False);
  std::printf("owned\n");
  std::fflush(stdout);
  while (!stop_requested(1000)) {
  }
  XCloseDisplay(display);
  return 0;
}

int hostile_image(const std::string& kind) {
  namespace hostile = tavik::hostile_images;
  std::vector<std::uint8_t> bytes;
  std::string target = "image/tiff";
  if (kind == "png-bomb") {
    bytes = hostile::png_claiming(11585, 11585);
    target = "image/png";
  } else if (kind == "png-wide-row") {
    bytes = hostile::png_of_black(20'000'000, 1);
    target = "image/png";
  } else if (kind == "tiff-bomb") {
    bytes = hostile::tiff_bomb(11585, 11585);
  } else if (kind == "tiff-without-data") {
    bytes = hostile::tiff_without_data(11585, 11585);
  } else {
    return fail("unknown hostile image " + kind);
  }
  // Answered by hand from a plain connection, so that each answer can be told.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("no display");
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const Atom image = XInternAtom(display, target.c_str(), False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, clipboard) != window) return fail("clipboard taken");
  std::printf("owned\n");
  std::fflush(stdout);
  while (!stop_requested(0)) {
    if (!XPending(display)) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{
        SelectionNotify, 0,    True,        display, request.requestor, request.selection,
        request.target,  None, request.time};
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == targets) {
      const Atom offered[] = {targets, image};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.property = property;
    } else if (request.target == image) {
      XChangeProperty(display, request.requestor, property, image, 8, PropModeReplace, bytes.data(),
                      static_cast<int>(bytes.size()));
      reply.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XSync(display, False);
    if (request.target == image) {
      std::printf("served %s\n", target.c_str());
      std::fflush(stdout);
    }
  }
  XCloseDisplay(display);
  return 0;
}

int manager() {
  using namespace tavik::platform::x11;
  auto opened = Connection::open();
  auto owner = SelectionOwner::start("CLIPBOARD");
  if (!opened || !owner) return fail("no display");
  Connection& connection = **opened;
  Display* display = connection.display();
  Window window = connection.create_hidden_window();
  Atom manager_atom = connection.atom("CLIPBOARD_MANAGER");
  XSetSelectionOwner(display, manager_atom, window, connection.server_time(window));
  if (XGetSelectionOwner(display, manager_atom) != window) return fail("manager taken");
  std::printf("owned\n");
  std::fflush(stdout);
  for (;;) {
    if (stop_requested(0)) return 0;
    auto event = connection.next_event(Clock::now() + std::chrono::milliseconds(100));
    if (!event || event->type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event->xselectionrequest;
    XSelectionEvent reply{
        SelectionNotify, 0,    True,        display, request.requestor, request.selection,
        request.target,  None, request.time};
    if (request.target == connection.atom("SAVE_TARGETS")) {
      std::vector<SelectionForm> saved;
      std::vector<Atom> targets;
      if (auto list = connection.get_property(request.requestor, request.property, false)) {
        for (size_t i = 0; i < list->items; ++i) {
          unsigned long atom = 0;
          std::memcpy(&atom, list->bytes.data() + i * sizeof atom, sizeof atom);
          targets.push_back(atom);
        }
      }
      SelectionReader reader(connection, "CLIPBOARD");
      for (const std::string& target : connection.atom_names(targets)) {
        if (auto data = reader.read(target)) {
          saved.push_back({target, data->type, data->bytes});
          std::printf("saved %s\n", target.c_str());
        }
      }
      std::fflush(stdout);
      if (!saved.empty() && (*owner)->own(saved)) reply.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
  }
}

int write_and_quit(const std::string& text) {
  auto board = tavik::platform::x11::make_pasteboard();
  if (!board) return fail(board.error());
  namespace type = tavik::platform::pasteboard_type;
  if (!(*board)->write({{std::string(type::kPlainText), {text.begin(), text.end()}}})) {
    return fail("write failed");
  }
  std::printf("written\n");
  std::fflush(stdout);
  return 0;  // leaving main hands the clipboard over
}

struct HostileTransfer {
  Window requestor;
  Atom property;
  Atom type;
  std::chrono::steady_clock::time_point next;
  const SelectionForm* form = nullptr;  // a finite transfer of this form's data
  int format = 8;
  std::size_t offset = 0;
  bool ended = false;  // the empty closing chunk is written
};

// How an owner answers one of its forms.
struct AnswerKind {
  int format = 8;
  bool incr = false;
};

// Sets a property of 8-, 16- or 32-bit items from the bytes (32-bit items
// travel as longs through Xlib).
void put_items(Display* display, Window window, Atom property, Atom type, int format,
               std::string_view bytes) {
  int unit = format / 8;
  int items = static_cast<int>(bytes.size()) / unit;
  if (format == 32) {
    std::vector<long> values(static_cast<std::size_t>(items));
    for (int i = 0; i < items; ++i) {
      std::uint32_t value = 0;
      std::memcpy(&value, bytes.data() + i * 4, 4);
      values[static_cast<std::size_t>(i)] = value;
    }
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), items);
    return;
  }
  XChangeProperty(display, window, property, type, format, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), items);
}

int hostile(const std::string& mode, int extra_targets, int delay_ms,
            const std::vector<SelectionForm>& forms, const std::vector<AnswerKind>& kinds) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("no display");
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets_atom = XInternAtom(display, "TARGETS", False);
  Atom incr = XInternAtom(display, "INCR", False);
  std::vector<Atom> offered;
  for (const SelectionForm& form : forms) {
    offered.push_back(XInternAtom(display, form.target.c_str(), False));
  }
  std::vector<Atom> listed = {targets_atom};
  listed.insert(listed.end(), offered.begin(), offered.end());
  if (mode == "many-targets") {
    std::vector<std::string> names;
    for (int i = 0; i < extra_targets; ++i) names.push_back("x-tavik-noise-" + std::to_string(i));
    std::vector<char*> pointers;
    for (std::string& name : names) pointers.push_back(name.data());
    std::vector<Atom> atoms(names.size());
    XInternAtoms(display, pointers.data(), static_cast<int>(pointers.size()), False, atoms.data());
    listed.insert(listed.end(), atoms.begin(), atoms.end());
  }
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, clipboard) != window) return fail("clipboard not taken");
  std::printf("owned\n");
  std::fflush(stdout);

  const std::string chunk(mode == "endless-incr" ? std::size_t{1} << 20 : 16, 'x');
  const auto interval = std::chrono::milliseconds(delay_ms);
  std::vector<HostileTransfer> transfers;
  std::vector<std::pair<XSelectionRequestEvent, std::chrono::steady_clock::time_point>> delayed;
  auto notify = [&](const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{
        SelectionNotify, 0,        True,        display, request.requestor, request.selection,
        request.target,  property, request.time};
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  };
  // Answers that wait for the requestor to take them.
  std::vector<std::pair<HostileTransfer, std::string>> undelivered;
  auto answer = [&](const XSelectionRequestEvent& request) {
    auto found = std::find(offered.begin(), offered.end(), request.target);
    if (found == offered.end()) return notify(request, None);
    auto index = static_cast<std::size_t>(found - offered.begin());
    const SelectionForm& form = forms[index];
    const AnswerKind kind = index < kinds.size() ? kinds[index] : AnswerKind{};
    Atom type = form.type.empty() ? request.target : XInternAtom(display, form.type.c_str(), False);
    if (mode == "as-told") {
      XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
    }
    if (kind.incr) {
      long size = static_cast<long>(form.data.size());
      XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      HostileTransfer transfer{request.requestor, request.property, type,
                               std::chrono::steady_clock::time_point::max()};
      transfer.form = &form;
      transfer.format = kind.format;
      transfers.push_back(transfer);
    } else {
      put_items(display, request.requestor, request.property, type, kind.format, form.data);
      if (mode == "as-told") {
        undelivered.push_back({{request.requestor, request.property, type, {}}, form.target});
      }
    }
    notify(request, request.property);
  };
  auto send_chunk = [&](HostileTransfer& transfer) {
    if (transfer.form != nullptr) {
      // A finite transfer: 4 bytes a chunk, then an empty one.
      std::string_view rest = std::string_view(transfer.form->data).substr(transfer.offset);
      std::string_view piece = rest.substr(0, 4);
      put_items(display, transfer.requestor, transfer.property, transfer.type, transfer.format,
                piece);
      transfer.offset += piece.size();
      transfer.ended = piece.empty();
      return;
    }
    XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(chunk.data()),
                    static_cast<int>(chunk.size()));
  };
  auto abandoned = [&](Window requestor) {
    auto before = transfers.size();
    std::erase_if(transfers, [&](const HostileTransfer& t) { return t.requestor == requestor; });
    if (transfers.size() != before) {
      std::printf("abandoned\n");
      std::fflush(stdout);
    }
  };
  for (;;) {
    if (stop_requested(0)) break;
    auto now = std::chrono::steady_clock::now();
    for (auto it = delayed.begin(); it != delayed.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      answer(it->first);
      it = delayed.erase(it);
    }
    for (HostileTransfer& transfer : transfers) {
      if (mode == "drip" && transfer.next <= now) {
        send_chunk(transfer);
        transfer.next = std::chrono::steady_clock::time_point::max();
      }
    }
    XFlush(display);
    if (XPending(display) == 0) {
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 10);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type == DestroyNotify) abandoned(event.xdestroywindow.window);
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      auto taken = [&](const HostileTransfer& t) {
        return t.requestor == event.xproperty.window && t.property == event.xproperty.atom;
      };
      for (auto it = undelivered.begin(); it != undelivered.end();) {
        if (!taken(it->first)) {
          ++it;
          continue;
        }
        std::printf("delivered %s\n", it->second.c_str());
        std::fflush(stdout);
        it = undelivered.erase(it);
      }
      for (auto it = transfers.begin(); it != transfers.end();) {
        if (!taken(*it)) {
          ++it;
          continue;
        }
        if (it->ended) {
          std::printf("delivered %s\n", it->form->target.c_str());
          std::fflush(stdout);
          it = transfers.erase(it);
          continue;
        }
        if (mode == "drip") {
          it->next = std::chrono::steady_clock::now() + interval;
        } else {
          send_chunk(*it);
        }
        ++it;
      }
    }
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    if (request.target == targets_atom) {
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(listed.data()),
                      static_cast<int>(listed.size()));
      notify(request, request.property);
      continue;
    }
    char* name = XGetAtomName(display, request.target);
    std::printf("asked %s\n", name != nullptr ? name : "?");
    std::fflush(stdout);
    if (name != nullptr) XFree(name);
    if (mode == "delay") {
      delayed.emplace_back(request, std::chrono::steady_clock::now() + interval);
    } else if ((mode == "endless-incr" || mode == "drip") && !offered.empty() &&
               request.target == offered.front()) {
      XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
      long size = static_cast<long>(chunk.size());
      XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      transfers.push_back({request.requestor, request.property, request.target,
                           std::chrono::steady_clock::time_point::max()});
      notify(request, request.property);
    } else {
      answer(request);
    }
  }
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t set = stop_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);  // every thread inherits the mask

  std::vector<SelectionForm> forms;
  std::vector<AnswerKind> kinds;  // for the forms given with --answer or --incr-answer
  int series = 0, interval = 150;
  std::string prefix = "copy ", log_path, hostile_mode;
  int extra_targets = 100000, delay_ms = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--hang") return hang();
    if (arg == "--manager") return manager();
    if (arg == "--write-and-quit") return write_and_quit(value());
    if (arg == "--hostile-image") return hostile_image(value());
    if (arg == "--series") {
      series = std::stoi(value());
    } else if (arg == "--interval") {
      interval = std::stoi(value());
    } else if (arg == "--prefix") {
      prefix = value();
    } else if (arg == "--log") {
      log_path = value();
    } else if (arg == "--hostile") {
      hostile_mode = value();
    } else if (arg == "--targets") {
      extra_targets = std::stoi(value());
    } else if (arg == "--delay") {
      delay_ms = std::stoi(value());
    } else if (arg == "--form") {  // for targets whose name holds "="
      std::string target = value();
      forms.push_back({target, "", value()});
    } else if (arg == "--answer" || arg == "--incr-answer") {
      std::string target = value(), property_type = value();
      int format = std::stoi(value());
      if (format != 8 && format != 16 && format != 32) return fail("format must be 8, 16 or 32");
      kinds.resize(forms.size());
      kinds.push_back({format, arg == "--incr-answer"});
      forms.push_back({target, property_type, value()});
      if (hostile_mode.empty()) hostile_mode = "as-told";
    } else if (auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
      std::string target = arg.substr(0, eq), data = arg.substr(eq + 1);
      if (!data.empty() && data[0] == '@') {
        std::ifstream file(data.substr(1), std::ios::binary);
        if (!file) return fail("cannot read " + data.substr(1));
        data.assign(std::istreambuf_iterator<char>(file), {});
      }
      forms.push_back({target, "", data});
    } else {
      return fail("unknown argument " + arg);
    }
  }

  if (!hostile_mode.empty()) {
    if (delay_ms < 0) delay_ms = hostile_mode == "delay" ? 1500 : 200;
    return hostile(hostile_mode, extra_targets, delay_ms, forms, kinds);
  }

  auto owner = SelectionOwner::start("CLIPBOARD");
  if (!owner) return fail(owner.error());

  if (series > 0) {
    FILE* log = log_path.empty() ? nullptr : std::fopen(log_path.c_str(), "w");
    for (int n = 0; n < series; ++n) {
      std::string text = prefix + std::to_string(n);
      auto owned =
          (*owner)->own({{"UTF8_STRING", "", text}, {"text/plain;charset=utf-8", "", text}});
      if (!owned) return fail(owned.error());
      if (log != nullptr) {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        std::fprintf(log, "%d %lld\n", n,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        std::fflush(log);
      }
      if (stop_requested(interval)) return 0;
    }
    std::printf("done\n");
    std::fflush(stdout);
  } else {
    auto owned = (*owner)->own(forms);
    if (!owned) return fail(owned.error());
    std::printf("owned\n");
    std::fflush(stdout);
  }
  while (!stop_requested(100)) {
    if (series == 0 && !(*owner)->owns().value_or(true)) return 0;
  }
  return 0;
}
