#include "platform/linux/selection_owner.h"

#include <X11/Xatom.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/x11_connection.h"

namespace tavik::platform::x11 {
namespace {

using Forms = std::vector<SelectionForm>;

// A requestor that stops reading an INCR transfer is dropped after this long.
constexpr auto kTransferIdle = std::chrono::seconds(10);

// One INCR transfer under way. `form` points into the vector that `forms` holds, so a new offer or
// the loss of the selection midway leaves this transfer reading its old data.
struct Transfer {
  std::shared_ptr<const Forms> forms;  // keeps the data alive while it is sent
  const SelectionForm* form = nullptr;
  Atom type = None;
  size_t offset = 0;
  bool finished = false;  // the closing empty chunk is written
  Clock::time_point last_activity;
};

}  // namespace

struct SelectionOwner::State {
  std::unique_ptr<Connection> connection;
  // Reads the server's time for each taking: a connection of its own, whose
  // window hears nothing else, so no flood of requests to the owner's window
  // stands before the answer.
  std::unique_ptr<Connection> clock;
  Window clock_window = None;
  Display* display = nullptr;
  Window window = None;
  Atom selection = None;
  int wake_fd = -1;
  // The most data bytes put in one property write; a longer form goes out as an INCR transfer.
  size_t chunk = 0;

  // Guards only `commands` and `stopping`, the two members that other threads change while the
  // serving thread runs.
  std::mutex mutex;
  std::vector<std::function<void()>> commands;  // run on the serving thread
  bool stopping = false;
  std::thread thread;

  // Only the serving thread touches what follows.
  std::shared_ptr<const Forms> forms;
  // Server time at which the selection was taken. It answers TIMESTAMP, dates the release and the
  // hand-over, and marks requests from before the take as out of date.
  Time owned_since = CurrentTime;
  bool owning = false;
  // Keyed by requestor and property, so one requestor can receive several forms at once through
  // different properties.
  std::map<std::pair<Window, Atom>, Transfer> transfers;
  // Set only while a hand-over waits for its answer, so it also serves as the flag that one is
  // pending.
  std::shared_ptr<std::promise<bool>> hand_over_done;
  Clock::time_point hand_over_deadline;

  // The command is queued before the wake is written, so the thread that wakes finds it. Several
  // wakes may merge into one eventfd count, which is harmless because run_commands takes the whole
  // queue.
  void post(std::function<void()> command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  bool commands_waiting() {
    std::lock_guard lock(mutex);
    return !commands.empty();
  }

  // Runs work on the serving thread and waits for its result. Work that has
  // not begun by the deadline is called off (it will never run) and the wait
  // fails. Work that has begun gets one more deadline: an X call in it waits
  // for a server that another client may hold grabbed, so past that the wait
  // fails too, and what the work does when it ends is dropped.
  template <typename T>
  std::expected<T, std::string> call(std::function<T()> work) {
    struct Call {
      std::mutex mutex;
      std::condition_variable done;
      enum class Stage { Waiting, Running, Done, CalledOff } stage = Stage::Waiting;
      std::optional<T> value;
      std::exception_ptr error;
    };
    using Stage = typename Call::Stage;
    auto shared = std::make_shared<Call>();
    post([shared, work = std::move(work)] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->stage == Stage::CalledOff) return;
        shared->stage = Stage::Running;
      }
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(work());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(shared->mutex);
        shared->value = std::move(value);
        shared->error = error;
        shared->stage = Stage::Done;
      }
      shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    auto finished = [&] { return shared->stage == Stage::Done; };
    if (!shared->done.wait_for(lock, kOwnerCallDeadline, finished)) {
      if (shared->stage == Stage::Waiting) {
        shared->stage = Stage::CalledOff;
        return std::unexpected(
            "the clipboard owner's thread did not take the request within " +
            std::to_string(std::chrono::milliseconds(kOwnerCallDeadline).count()) + " ms");
      }
      if (!shared->done.wait_for(lock, kOwnerCallDeadline, finished)) {
        return std::unexpected(
            "the clipboard owner's thread did not finish the request within " +
            std::to_string(std::chrono::milliseconds(2 * kOwnerCallDeadline).count()) + " ms");
      }
    }
    if (shared->error) std::rethrow_exception(shared->error);
    return std::move(*shared->value);
  }

  void run();
  // Runs what was posted; false once the owner is stopping.
  bool serve_posted();
  void run_commands();
  void on_request(const XSelectionRequestEvent& request);
  bool answer(Window requestor, Atom target, Atom property);
  void on_property_deleted(const XPropertyEvent& event);
  void send_chunk(std::pair<Window, Atom> key, Transfer& transfer);
  void end_transfer(std::pair<Window, Atom> key);
  void expire_transfers();
  void finish_hand_over(bool confirmed);
  std::expected<Ownership, std::string> take(std::vector<SelectionForm> offered);
  bool start_hand_over(std::shared_ptr<std::promise<bool>> done, std::chrono::milliseconds timeout);
};

std::expected<std::unique_ptr<SelectionOwner>, std::string> SelectionOwner::start(
    std::string selection) {
  auto opened = Connection::open();
  if (!opened) return std::unexpected(opened.error());
  auto state = std::make_unique<State>();
  state->connection = std::move(*opened);
  auto clock = Connection::open();
  if (!clock) return std::unexpected(clock.error());
  state->clock = std::move(*clock);
  state->clock_window = state->clock->create_hidden_window();
  state->display = state->connection->display();
  state->selection = state->connection->atom(selection);
  state->window = state->connection->create_hidden_window();
  long max_request = XExtendedMaxRequestSize(state->display);
  if (max_request == 0) max_request = XMaxRequestSize(state->display);
  state->chunk = std::min<size_t>(size_t{1} << 20, static_cast<size_t>(max_request) * 4 - 256);
  state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) return std::unexpected(std::string("eventfd failed"));
  XFlush(state->display);
  State* raw = state.get();
  try {
    state->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& error) {
    ::close(state->wake_fd);
    return std::unexpected(std::string(error.what()));
  }
  return std::unique_ptr<SelectionOwner>(new SelectionOwner(std::move(state)));
}

SelectionOwner::SelectionOwner(std::unique_ptr<State> state) : state_(std::move(state)) {}

// `stopping` is set before the empty command is posted, so the wake it causes already finds the
// flag. Commands queued earlier still run, because the loop empties the queue before it looks at
// the flag. The join comes before the window is destroyed since the thread uses the same display
// until it ends.
SelectionOwner::~SelectionOwner() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->post([] {});
  if (state_->thread.joinable()) state_->thread.join();
  XDestroyWindow(state_->display, state_->window);
  ::close(state_->wake_fd);
}

std::expected<Ownership, std::string> SelectionOwner::own(std::vector<SelectionForm> forms) {
  State* state = state_.get();
  auto taken = state->call<std::expected<Ownership, std::string>>(
      [state, forms = std::move(forms)]() mutable { return state->take(std::move(forms)); });
  if (!taken) return std::unexpected(taken.error());
  return std::move(*taken);
}

std::expected<void, std::string> SelectionOwner::release() {
  State* state = state_.get();
  auto released = state->call<bool>([state] {
    if (state->owning) {
      XSetSelectionOwner(state->display, state->selection, None, state->owned_since);
      state->owning = false;
      state->forms.reset();
    }
    return true;
  });
  if (!released) return std::unexpected(released.error());
  return {};
}

std::expected<bool, std::string> SelectionOwner::owns() {
  State* state = state_.get();
  return state->call<bool>([state] { return state->owning; });
}

bool SelectionOwner::hand_over(std::chrono::milliseconds timeout) {
  // This runs at exit, when the serving thread may be gone or be the caller
  // itself (Xlib ends the process from the thread that lost the display):
  // never wait without a bound.
  if (std::this_thread::get_id() == state_->thread.get_id()) return false;
  // Shared with the queued command, because the caller may give up waiting and return while the
  // command or the State still holds the promise.
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> confirmed = done->get_future();
  State* state = state_.get();
  state_->post([state, done, timeout] {
    if (!state->start_hand_over(done, timeout)) done->set_value(false);
  });
  // The serving thread sets its own limit when it runs the command, so the caller waits one second
  // longer to let that answer arrive first. A timeout of 3000 ms makes a wait of at most 4000 ms.
  if (confirmed.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) {
    return false;
  }
  return confirmed.get();
}

std::expected<Ownership, std::string> SelectionOwner::State::take(
    std::vector<SelectionForm> offered) {
  // Used on the serving thread only, like the owner's own connection.
  Time time = clock->server_time(clock_window);
  XSetSelectionOwner(display, selection, window, time);
  if (XGetSelectionOwner(display, selection) != window) {
    return std::unexpected(std::string("the X server did not give us the selection"));
  }
  forms = std::make_shared<const Forms>(std::move(offered));
  owned_since = time;
  owning = true;
  return Ownership{window, time};
}

// Sends the request to the clipboard manager and returns without waiting, because the manager
// fetches the forms through ordinary requests that this same thread must serve. The answer comes
// later as a SelectionNotify in run(). On false the promise is left unset and the caller in
// hand_over fills it. Only one hand-over can be pending at a time.
bool SelectionOwner::State::start_hand_over(std::shared_ptr<std::promise<bool>> done,
                                            std::chrono::milliseconds timeout) {
  Atom manager = connection->atom("CLIPBOARD_MANAGER");
  if (!owning || !forms || hand_over_done != nullptr ||
      XGetSelectionOwner(display, manager) == None) {
    return false;
  }
  // The targets worth keeping: every offered form.
  std::vector<long> targets;
  // Xlib takes the items of a format 32 property as an array of long, even where long has 8 bytes,
  // so the atoms are widened here.
  for (const SelectionForm& form : *forms)
    targets.push_back(static_cast<long>(connection->atom(form.target)));
  Atom list = connection->atom("_TAVIK_SAVE_TARGETS");
  XChangeProperty(display, window, list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(targets.data()),
                  static_cast<int>(targets.size()));
  XConvertSelection(display, manager, connection->atom("SAVE_TARGETS"), list, window, owned_since);
  XFlush(display);
  hand_over_done = std::move(done);
  hand_over_deadline = Clock::now() + timeout;
  return true;
}

// Resetting the promise makes a second call do nothing; setting the same promise twice would
// throw. A late answer after the limit therefore has no effect.
void SelectionOwner::State::finish_hand_over(bool confirmed) {
  if (hand_over_done == nullptr) return;
  hand_over_done->set_value(confirmed);
  hand_over_done.reset();
}

// The queue is swapped out under the lock and run without it, so other threads can post meanwhile
// and a command that posts does not deadlock.
void SelectionOwner::State::run_commands() {
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard lock(mutex);
    pending.swap(commands);
  }
  for (auto& command : pending) command();
}

bool SelectionOwner::State::serve_posted() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(wake_fd, &count, sizeof count);
  run_commands();
  std::lock_guard lock(mutex);
  return !stopping;
}

void SelectionOwner::State::run() {
  const Atom save_targets = connection->atom("SAVE_TARGETS");
  for (;;) {
    // What the program asks comes between any two events, so that a client
    // flooding the window with requests cannot hold back a paste.
    if (commands_waiting() && !serve_posted()) break;
    if (hand_over_done != nullptr && Clock::now() >= hand_over_deadline) finish_hand_over(false);
    expire_transfers();
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    if (hand_over_done != nullptr) deadline = std::min(deadline, hand_over_deadline);
    std::optional<XEvent> event = connection->next_event(deadline, wake_fd);
    if (!event) {
      if (!serve_posted()) break;
      continue;
    }
    switch (event->type) {
      case SelectionRequest:
        on_request(event->xselectionrequest);
        break;
      case SelectionClear:
        if (event->xselectionclear.window == window &&
            event->xselectionclear.selection == selection) {
          owning = false;
          forms.reset();
        }
        break;
      case SelectionNotify:
        if (event->xselection.requestor == window && event->xselection.target == save_targets) {
          finish_hand_over(event->xselection.property != None);
        }
        break;
      case PropertyNotify:
        if (event->xproperty.state == PropertyDelete) on_property_deleted(event->xproperty);
        break;
      default:
        break;
    }
  }
  finish_hand_over(false);
}

void SelectionOwner::State::on_request(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Obsolete requestors name no property: the target's name serves.
  Atom property = request.property != None ? request.property : request.target;
  bool current = owning && request.owner == window && request.selection == selection &&
                 (request.time == CurrentTime || request.time >= owned_since);
  ErrorTrap trap(display);
  if (current) {
    if (request.target == connection->atom("MULTIPLE")) {
      // A list of (target, property) pairs; a pair that fails gets None. A
      // list longer than any requestor needs is refused whole, unread.
      std::optional<Connection::Property> pairs = connection->get_property(
          request.requestor, property, false, AnyPropertyType, 2 * kMostMultiplePairs);
      if (pairs && pairs->format == 32 && pairs->bytes_after == 0) {
        std::vector<unsigned long> values(pairs->items);
        if (!values.empty())
          std::memcpy(values.data(), pairs->bytes.data(), values.size() * sizeof(unsigned long));
        for (size_t i = 0; i + 1 < values.size(); i += 2) {
          if (!answer(request.requestor, values[i], values[i + 1])) values[i + 1] = None;
        }
        XChangeProperty(display, request.requestor, property, pairs->type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        reply.property = property;
      }
    } else if (answer(request.requestor, request.target, property)) {
      reply.property = property;
    }
  }
  XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  if (!trap.ok()) end_transfer({request.requestor, property});
}

// Writes one target into the requestor's property and returns false when it is not offered;
// on_request uses it for single targets and for each pair of a MULTIPLE. True means that the write
// was issued, not that the server accepted it: the caller's error trap covers that. With two
// forms, TARGETS lists five atoms.
bool SelectionOwner::State::answer(Window requestor, Atom target, Atom property) {
  if (target == connection->atom("TARGETS")) {
    std::vector<long> atoms = {static_cast<long>(target),
                               static_cast<long>(connection->atom("TIMESTAMP")),
                               static_cast<long>(connection->atom("MULTIPLE"))};
    for (const SelectionForm& form : *forms)
      atoms.push_back(static_cast<long>(connection->atom(form.target)));
    XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    return true;
  }
  if (target == connection->atom("TIMESTAMP")) {
    long time = static_cast<long>(owned_since);
    XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
    return true;
  }
  // The first match wins, so of two forms with the same target the later one is never sent.
  auto found = std::find_if(forms->begin(), forms->end(), [&](const SelectionForm& form) {
    return connection->atom(form.target) == target;
  });
  if (found == forms->end()) return false;
  Atom type = found->type.empty() ? target : connection->atom(found->type);
  if (found->data.size() <= chunk) {
    XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(found->data.data()),
                    static_cast<int>(found->data.size()));
    return true;
  }
  // Too large for one request: announce an INCR transfer; each deletion of the
  // property by the requestor asks for the next chunk.
  end_transfer({requestor, property});
  // Looked up after the old transfer on this property has ended, since ending it may have switched
  // the events off.
  bool watched = std::any_of(transfers.begin(), transfers.end(),
                             [&](const auto& entry) { return entry.first.first == requestor; });
  // Asked for before the announcement is written; otherwise a quick requestor could delete the
  // property unseen and the transfer would not start.
  if (!watched) XSelectInput(display, requestor, PropertyChangeMask);
  Transfer transfer;
  transfer.forms = forms;
  // Points into the same vector that transfer.forms now shares.
  transfer.form = &*found;
  transfer.type = type;
  transfer.last_activity = Clock::now();
  transfers.emplace(std::make_pair(requestor, property), std::move(transfer));
  long size = static_cast<long>(found->data.size());
  XChangeProperty(display, requestor, property, connection->atom("INCR"), 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  return true;
}

// The first deletion removes the INCR announcement and brings the first chunk. The deletion of the
// closing empty chunk ends the transfer. Deletions that match no transfer are ignored.
void SelectionOwner::State::on_property_deleted(const XPropertyEvent& event) {
  auto key = std::make_pair(event.window, event.atom);
  auto found = transfers.find(key);
  if (found == transfers.end()) return;
  if (found->second.finished) {
    end_transfer(key);
    return;
  }
  send_chunk(key, found->second);
}

// Writes the next part and, once the data is used up, an empty one that marks the end. With chunk
// at 261884, a form of 600000 bytes goes out as 261884, 261884, 76232 and 0 bytes.
void SelectionOwner::State::send_chunk(std::pair<Window, Atom> key, Transfer& transfer) {
  const std::string& data = transfer.form->data;
  size_t size = std::min(chunk, data.size() - transfer.offset);
  ErrorTrap trap(display);
  XChangeProperty(display, key.first, key.second, transfer.type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data() + transfer.offset),
                  static_cast<int>(size));
  transfer.offset += size;
  transfer.finished = size == 0;
  transfer.last_activity = Clock::now();
  // This erases the entry that `transfer` refers to, so nothing may touch it afterwards.
  if (!trap.ok()) end_transfer(key);  // the requestor went away
}

// Unknown keys are accepted and do nothing. The requestor's events are switched off only when its
// last transfer ends, as its other transfers still depend on them.
void SelectionOwner::State::end_transfer(std::pair<Window, Atom> key) {
  if (transfers.erase(key) == 0) return;
  bool still_watched = std::any_of(transfers.begin(), transfers.end(), [&](const auto& entry) {
    return entry.first.first == key.first;
  });
  if (!still_watched) {
    ErrorTrap trap(display);
    XSelectInput(display, key.first, NoEventMask);
  }
}

void SelectionOwner::State::expire_transfers() {
  Clock::time_point now = Clock::now();
  // The keys are gathered first because end_transfer erases from the map that the loop walks.
  std::vector<std::pair<Window, Atom>> stale;
  for (const auto& [key, transfer] : transfers) {
    if (now - transfer.last_activity > kTransferIdle) stale.push_back(key);
  }
  for (const auto& key : stale) end_transfer(key);
}

}  // namespace tavik::platform::x11
