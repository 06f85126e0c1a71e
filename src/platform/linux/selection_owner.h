// Owns a selection and serves its forms to every requestor, from a thread and a
// connection of its own (never from the toolkit's main loop): each offered
// target, TARGETS, TIMESTAMP and MULTIPLE, large data through INCR transfers.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tavik::platform::x11 {

// One offered target: its name, the property type it is answered with (the
// target itself when empty) and its bytes.
struct SelectionForm {
  std::string target;
  std::string type;
  std::string data;
};

struct Ownership {
  Window window = None;
  Time time = CurrentTime;
};

// How long own, release and owns wait for the serving thread to take them up.
inline constexpr std::chrono::milliseconds kOwnerCallDeadline{2000};
// The longest MULTIPLE request answered: a requestor asks for a few forms at
// once, and each pair answered writes a property.
inline constexpr long kMostMultiplePairs = 1024;

class SelectionOwner {
 public:
  // Starts the serving thread for the named selection; destroying the owner
  // stops and joins it.
  static std::expected<std::unique_ptr<SelectionOwner>, std::string> start(std::string selection);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Takes the selection with these forms (replacing what was offered before);
  // the error says why the selection could not be taken. These three fail
  // when the serving thread does not take them up within kOwnerCallDeadline;
  // then they have no effect.
  std::expected<Ownership, std::string> own(std::vector<SelectionForm> forms);
  // Gives up the selection if held.
  std::expected<void, std::string> release();
  // While owning: asks a clipboard manager (the owner of CLIPBOARD_MANAGER) to
  // take a copy of the forms and serves its requests; returns whether it
  // confirmed within the timeout. False at once when no manager runs.
  bool hand_over(std::chrono::milliseconds timeout);
  // Whether the selection is still ours (nobody else took it since).
  std::expected<bool, std::string> owns();

 private:
  struct State;
  explicit SelectionOwner(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavik::platform::x11
