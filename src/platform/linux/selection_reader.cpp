#include "platform/linux/selection_reader.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

namespace tavik::platform::x11 {
namespace {

// How often a wait looks at the cancel flag.
constexpr auto kCancelCheck = std::chrono::milliseconds(50);

// Bytes of a property value as the server holds it.
std::size_t wire_bytes(const Connection::Property& property) {
  // Xlib hands over format 32 items as long, so three of them fill 24 bytes in memory on 64-bit
  // Linux but count as 12 here, the measure that the ceilings use.
  return property.items * static_cast<std::size_t>(property.format / 8);
}

}  // namespace

SelectionReader::SelectionReader(Connection& connection, std::string_view selection,
                                 std::chrono::milliseconds timeout,
                                 std::optional<Clock::time_point> deadline,
                                 const std::atomic<bool>* cancelled)
    : connection_(connection),
      selection_(connection.atom(selection)),
      property_(connection.atom("_TAVIK_SELECTION")),
      timeout_(timeout),
      deadline_(deadline),
      cancelled_(cancelled) {
  window_ = connection_.create_hidden_window();
}

SelectionReader::~SelectionReader() {
  if (window_ != None) XDestroyWindow(connection_.display(), window_);
  // Sends the destruction out now, since the connection may stay idle after the reader is gone.
  XFlush(connection_.display());
}

void SelectionReader::replace_window() {
  // After an abandoned transfer late events may still come for the old window,
  // and an owner still sending to it meets a window that is gone and stops; a
  // fresh window keeps the next request apart.
  XDestroyWindow(connection_.display(), window_);
  window_ = connection_.create_hidden_window();
}

// Returns the first matching event, or fills `why` and returns nothing. Each call starts a new
// step timeout, cut short by the overall deadline: with 2000 ms for the step and 1500 ms left, it
// waits 1500 ms. With a cancel flag the wait is split into slices so that the flag is seen in
// between.
std::optional<XEvent> SelectionReader::wait(const std::function<bool(const XEvent&)>& match,
                                            ReadError& why) const {
  Clock::time_point step_end = Clock::now() + timeout_;
  if (deadline_) step_end = std::min(step_end, *deadline_);
  for (;;) {
    if (cancelled_ != nullptr && cancelled_->load()) {
      why = {ReadFailure::Cancelled, "the read was cancelled"};
      return std::nullopt;
    }
    Clock::time_point now = Clock::now();
    if (now >= step_end) {
      bool overall = deadline_ && now >= *deadline_;
      why = {ReadFailure::TimedOut,
             overall ? "the read passed its deadline" : "the owner did not answer"};
      return std::nullopt;
    }
    Clock::time_point slice =
        cancelled_ != nullptr ? std::min(step_end, now + kCancelCheck) : step_end;
    if (auto event = connection_.wait_for(slice, match)) return event;
  }
}

std::expected<std::vector<std::string>, ReadError> SelectionReader::targets() {
  // An atom takes 4 bytes on the server, so 1024 targets make a ceiling of 4096 bytes.
  auto data = convert(connection_.atom("TARGETS"), kMaxTargets * 4, true);
  if (!data) return std::unexpected(data.error());
  std::vector<Atom> atoms;
  if (data->format == 32) {
    // Counted in unsigned long, the size in which Xlib delivers each atom, and not in the 4 bytes
    // of the ceiling above.
    atoms.resize(std::min(data->bytes.size() / sizeof(unsigned long), kMaxTargets));
    for (size_t i = 0; i < atoms.size(); ++i) {
      unsigned long value = 0;
      std::memcpy(&value, data->bytes.data() + i * sizeof value, sizeof value);
      atoms[i] = static_cast<Atom>(value);
    }
  }
  std::vector<std::string> names = connection_.atom_names(atoms);
  std::erase(names, std::string());
  return names;
}

std::expected<SelectionData, ReadError> SelectionReader::read(std::string_view target,
                                                              std::size_t max_bytes) {
  return convert(connection_.atom(target), max_bytes, false);
}

std::expected<SelectionData, ReadError> SelectionReader::convert(Atom target, std::size_t max_bytes,
                                                                 bool truncate) {
  Display* display = connection_.display();
  if (cancelled_ != nullptr && cancelled_->load()) {
    return std::unexpected(ReadError{ReadFailure::Cancelled, "the read was cancelled"});
  }
  if (deadline_ && Clock::now() >= *deadline_) {
    return std::unexpected(ReadError{ReadFailure::TimedOut, "the read passed its deadline"});
  }
  if (XGetSelectionOwner(display, selection_) == None) {
    return std::unexpected(ReadError{ReadFailure::NoOwner, "nobody owns the selection"});
  }
  XDeleteProperty(display, window_, property_);
  XConvertSelection(display, selection_, target, property_, window_, CurrentTime);
  const Window window = window_;
  ReadError why{ReadFailure::TimedOut, ""};
  auto notified = wait(
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window &&
               e.xselection.selection == selection_;
      },
      why);
  if (!notified) {
    replace_window();
    return std::unexpected(why);
  }
  if (notified->xselection.property == None) {
    return std::unexpected(ReadError{ReadFailure::Refused, "the owner refused the target"});
  }
  auto too_large = [&] {
    replace_window();
    return std::unexpected(ReadError{ReadFailure::TooLarge, "the data passed its ceiling"});
  };
  // The value's size first: nothing past the ceiling is fetched.
  std::optional<Connection::Property> size =
      connection_.get_property(window_, property_, false, AnyPropertyType, 0);
  if (!size) {
    return std::unexpected(ReadError{ReadFailure::Refused, "the owner gave no data"});
  }
  const Atom incr = connection_.atom("INCR");
  if (size->type != incr) {
    if (size->bytes_after > max_bytes && !truncate) {
      XDeleteProperty(display, window_, property_);
      return too_large();
    }
    long units = static_cast<long>(std::min<std::size_t>(max_bytes, size->bytes_after) / 4);
    if (!truncate || size->bytes_after <= max_bytes) units = 0x1fffffffL;
    std::optional<Connection::Property> first =
        connection_.get_property(window_, property_, true, AnyPropertyType, units);
    if (!first) {
      return std::unexpected(ReadError{ReadFailure::Refused, "the owner gave no data"});
    }
    if (first->bytes_after > 0) XDeleteProperty(display, window_, property_);
    return SelectionData{connection_.atom_names({first->type})[0], first->format,
                         std::move(first->bytes)};
  }

  // INCR: deleting the first property asks for the first chunk; each chunk is
  // a new value of the property, and an empty one ends the data. The owner's
  // announced size is a lower bound.
  std::optional<Connection::Property> announced =
      connection_.get_property(window_, property_, true);
  if (announced && announced->format == 32 && announced->items >= 1 && !truncate) {
    unsigned long lower_bound = 0;
    std::memcpy(&lower_bound, announced->bytes.data(), sizeof lower_bound);
    if (lower_bound > max_bytes) return too_large();
  }
  SelectionData out;
  out.type.clear();
  Atom chunk_type = None;  // the kind of the chunks so far
  bool mixed = false;
  std::size_t received = 0;
  for (;;) {
    auto chunk_ready = wait(
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window &&
                 e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
        },
        why);
    if (!chunk_ready) {
      replace_window();
      if (why.failure == ReadFailure::TimedOut && why.detail == "the owner did not answer") {
        why.detail = "the owner stopped sending its data";
      }
      return std::unexpected(why);
    }
    std::optional<Connection::Property> chunk_size =
        connection_.get_property(window_, property_, false, AnyPropertyType, 0);
    if (!chunk_size) continue;  // already consumed or removed; wait for the next value
    if (received + chunk_size->bytes_after > max_bytes) {
      if (!truncate) return too_large();
      replace_window();  // what came so far is kept; the rest is not asked for
      return out;
    }
    std::optional<Connection::Property> chunk = connection_.get_property(window_, property_, true);
    if (!chunk) continue;
    // The answer's kind is that of its chunks; a chunk of another kind than
    // the first makes it that other kind, so that it is not taken for the first.
    bool first = chunk_type == None && chunk->type != None;
    bool odd = chunk_type != None && chunk->items > 0 &&
               (chunk->type != chunk_type || chunk->format != out.format);
    if (first || (odd && !mixed)) {
      out.type = connection_.atom_names({chunk->type})[0];
      out.format = chunk->format;
      mixed = odd;
      if (first) chunk_type = chunk->type;
    }
    if (chunk->items == 0) return out;
    received += wire_bytes(*chunk);
    out.bytes += chunk->bytes;
  }
}

std::expected<std::vector<std::string>, ReadError> read_clipboard_targets() {
  auto connection = thread_connection();
  if (!connection) return std::unexpected(ReadError{ReadFailure::NoConnection, connection.error()});
  SelectionReader reader(**connection, "CLIPBOARD");
  return reader.targets();
}

std::expected<SelectionData, ReadError> read_clipboard(std::string_view target) {
  auto connection = thread_connection();
  if (!connection) return std::unexpected(ReadError{ReadFailure::NoConnection, connection.error()});
  SelectionReader reader(**connection, "CLIPBOARD");
  // No deadline or cancel flag is set, so the limits are 2000 ms for each wait and 64 MiB of data.
  return reader.read(target);
}

}  // namespace tavik::platform::x11
