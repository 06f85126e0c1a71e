/*
 * Maps digits 1 to 9 to global shortcuts and back, and ties their registration to the life of a
 * ShelfHotkeys object. digits_ lists what was registered through shell_; a move hands that list
 * over and empties the source, so only one owner unregisters it. The Shell must outlive the
 * object, because the destructor calls it.
 */
#include "shelf/shelf.h"

#include <iostream>

namespace tavik::shelf {

namespace {
bool valid_digit(std::uint8_t digit) { return digit >= 1 && digit <= 9; }
}  // namespace

shell::Shortcut shelf_shortcut(std::uint8_t digit) {
  return {static_cast<std::uint8_t>(shell::kControl | shell::kAlt),
          "Digit" + std::to_string(digit)};
}

// The modifiers must match exactly; one more makes it some other shortcut. "Digit3" has six
// characters, and '3' - '0' gives 3.
std::optional<std::uint8_t> shelf_digit_of(const shell::Shortcut& shortcut) {
  if (shortcut.modifiers != (shell::kControl | shell::kAlt)) return std::nullopt;
  const std::string& code = shortcut.code;
  if (code.size() != 6 || !code.starts_with("Digit") || code[5] < '1' || code[5] > '9') {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(code[5] - '0');
}

ShelfHotkeys ShelfHotkeys::register_all(shell::Shell& shell) {
  std::vector<std::uint8_t> digits;
  for (std::uint8_t digit = 1; digit <= 9; ++digit) {
    if (auto r = shell.register_shortcut(shelf_shortcut(digit)); !r) {
      std::cerr << "Shelf hotkey " << int(digit) << " was not registered: " << r.error().message()
                << '\n';
      continue;
    }
    digits.push_back(digit);
  }
  return ShelfHotkeys(shell, std::move(digits));
}

ShelfHotkeys::ShelfHotkeys(ShelfHotkeys&& other) noexcept
    : shell_(other.shell_), digits_(std::move(other.digits_)) {
  other.digits_.clear();
}

ShelfHotkeys& ShelfHotkeys::operator=(ShelfHotkeys&& other) noexcept {
  if (this != &other) {
    // Must run before shell_ changes, because the old digits were registered with the old shell.
    release();
    shell_ = other.shell_;
    digits_ = std::move(other.digits_);
    other.digits_.clear();
  }
  return *this;
}

ShelfHotkeys::~ShelfHotkeys() { release(); }

void ShelfHotkeys::release() {
  for (std::uint8_t digit : digits_) {
    if (!valid_digit(digit)) continue;
    if (auto r = shell_->unregister_shortcut(shelf_shortcut(digit)); !r) {
      std::cerr << "Failed to unregister shelf hotkey: " << r.error().message() << '\n';
    }
  }
  digits_.clear();
}

}  // namespace tavik::shelf
