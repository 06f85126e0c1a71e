#include "platform/linux/selection_reader.h"

#include <X11/Xatom.h>

#include <cstring>

namespace tavik::platform::x11 {

SelectionReader::SelectionReader(Connection& connection, std::string_view selection,
                                 std::chrono::milliseconds timeout)
    : connection_(connection),
      selection_(connection.atom(selection)),
      property_(connection.atom("_TAVIK_SELECTION")),
      timeout_(timeout) {
  window_ = connection_.create_hidden_window();
}

SelectionReader::~SelectionReader() {
  if (window_ != None) XDestroyWindow(connection_.display(), window_);
  XFlush(connection_.display());
}

void SelectionReader::replace_window() {
  // After an abandoned transfer late events may still come for the old window;
  // a fresh window keeps them apart from the next request.
  XDestroyWindow(connection_.display(), window_);
  window_ = connection_.create_hidden_window();
}

std::expected<std::vector<std::string>, ReadError> SelectionReader::targets() {
  auto data = convert(connection_.atom("TARGETS"));
  if (!data) return std::unexpected(data.error());
  std::vector<Atom> atoms;
  if (data->format == 32) {
    atoms.resize(data->bytes.size() / sizeof(unsigned long));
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

std::expected<SelectionData, ReadError> SelectionReader::read(std::string_view target) {
  return convert(connection_.atom(target));
}

std::expected<SelectionData, ReadError> SelectionReader::convert(Atom target) {
  Display* display = connection_.display();
  if (XGetSelectionOwner(display, selection_) == None) {
    return std::unexpected(ReadError{ReadFailure::NoOwner, "nobody owns the selection"});
  }
  XDeleteProperty(display, window_, property_);
  XConvertSelection(display, selection_, target, property_, window_, CurrentTime);
  const Window window = window_;
  auto notified = connection_.wait_for(Clock::now() + timeout_, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window &&
           e.xselection.selection == selection_;
  });
  if (!notified) {
    replace_window();
    return std::unexpected(ReadError{ReadFailure::TimedOut, "the owner did not answer"});
  }
  if (notified->xselection.property == None) {
    return std::unexpected(ReadError{ReadFailure::Refused, "the owner refused the target"});
  }
  std::optional<Connection::Property> first = connection_.get_property(window_, property_, true);
  if (!first) {
    return std::unexpected(ReadError{ReadFailure::Refused, "the owner gave no data"});
  }
  const Atom incr = connection_.atom("INCR");
  if (first->type != incr) {
    return SelectionData{connection_.atom_names({first->type})[0], first->format,
                         std::move(first->bytes)};
  }

  // INCR: deleting the first property (done above) asks for the first chunk;
  // each chunk is a new value of the property, and an empty one ends the data.
  SelectionData out;
  out.type.clear();
  for (;;) {
    auto chunk_ready = connection_.wait_for(Clock::now() + timeout_, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window &&
             e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
    });
    if (!chunk_ready) {
      replace_window();
      return std::unexpected(
          ReadError{ReadFailure::TimedOut, "the owner stopped sending its data"});
    }
    std::optional<Connection::Property> chunk = connection_.get_property(window_, property_, true);
    if (!chunk) continue;  // already consumed or removed; wait for the next value
    if (out.type.empty() && chunk->type != None) {
      out.type = connection_.atom_names({chunk->type})[0];
      out.format = chunk->format;
    }
    if (chunk->items == 0) return out;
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
  return reader.read(target);
}

}  // namespace tavik::platform::x11
