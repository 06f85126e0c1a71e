// The shelf digit hotkeys: while the launcher is pinned, Control+Alt+1 to 9
// paste the shelf's first nine items from any application.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace tavik::shelf {

// The global shortcut of shelf digit d (1 to 9): Control+Alt+Digit<d>.
shell::Shortcut shelf_shortcut(std::uint8_t digit);
// The digit of a shelf shortcut, or nullopt for any other shortcut.
std::optional<std::uint8_t> shelf_digit_of(const shell::Shortcut& shortcut);

// The shortcuts of the digits that registered; destroying it unregisters them.
class ShelfHotkeys {
 public:
  // Registers digits 1 to 9 in order; a digit the facility refuses is printed
  // and left out.
  static ShelfHotkeys register_all(shell::Shell& shell);

  ShelfHotkeys(ShelfHotkeys&& other) noexcept;
  ShelfHotkeys& operator=(ShelfHotkeys&& other) noexcept;
  ShelfHotkeys(const ShelfHotkeys&) = delete;
  ShelfHotkeys& operator=(const ShelfHotkeys&) = delete;
  ~ShelfHotkeys();

  const std::vector<std::uint8_t>& digits() const { return digits_; }

 private:
  ShelfHotkeys(shell::Shell& shell, std::vector<std::uint8_t> digits)
      : shell_(&shell), digits_(std::move(digits)) {}
  void release();

  shell::Shell* shell_;
  std::vector<std::uint8_t> digits_;
};

// Holds the shelf hotkeys exactly while the launcher is pinned.
struct ShelfHotkeyState {
  std::mutex mutex;
  std::optional<ShelfHotkeys> hotkeys;
};

}  // namespace tavik::shelf
