// The application's build-time description: its windows, package information,
// content security policy, asset scope and the embedded web assets. All of it is
// compiled into the program; nothing is read at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tavik::manifest {

// One window the program can create. Sizes are logical points.
struct WindowConfig {
  std::string_view label;
  std::string_view url;  // path of the application's own content, e.g. "index.html?window=settings"
  std::string_view title;
  std::uint32_t width;
  std::uint32_t height;
  bool create_at_start;  // created by the shell before the setup hook runs
  bool resizable;
  bool skip_taskbar;
};

// The three windows, in manifest order: "main", "settings", "annotate".
std::span<const WindowConfig> windows();
// The window entry with this label, or nullptr.
const WindowConfig* find_window(std::string_view label);

struct PackageInfo {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;  // also names the per-user data directory
  std::string_view maker;
  std::string_view description;
};
const PackageInfo& package();

// The policy text shared by all pages (without the script hashes the shell adds).
std::string_view content_security_policy();

// The allow list of the asset protocol, relative to the data directory
// ("$APPDATA/..." patterns).
std::span<const std::string_view> asset_scope();

// The default window icon: 32 x 32 RGBA, 8 bits a channel.
struct RgbaImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width;
  std::uint32_t height;
};
RgbaImage default_window_icon();

// One file of the web front end, stored Brotli-compressed.
struct Asset {
  std::string_view path;  // absolute URL path, e.g. "/index.html"
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // decompressed size in bytes
};

// A table of embedded web assets with the policy hashes of its scripts.
struct AssetTable {
  std::span<const Asset> assets;
  // One "'sha256-<base64>'" source per script asset.
  std::span<const std::string_view> script_hashes;

  const Asset* find(std::string_view path) const;
};

// The asset's file contents, or an error text when the stored bytes are damaged.
std::expected<std::string, std::string> decompress(const Asset& asset);

// The program's own front end, built from web/.
const AssetTable& embedded_assets();

}  // namespace tavik::manifest
