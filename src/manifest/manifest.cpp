#include "manifest/manifest.h"

#include <array>

#include <brotli/decode.h>

#include "manifest/launcher_sizes.h"

namespace tavik::manifest {

namespace {

constexpr WindowConfig kWindows[] = {
    {"main", "index.html", "tavik", kLauncherWindow.width, kLauncherWindow.height, true, false,
     true},
    {"settings", "index.html?window=settings", "tavik Settings", 756, 660, false, false, false},
    {"annotate", "index.html?window=annotate", "tavik Annotate", 1100, 760, false, true, false},
};

constexpr PackageInfo kPackage{
    "tavik", "1.3.0", "app.tavik", "The tavik developers", "A local clipboard-history launcher",
};

constexpr std::string_view kScope[] = {
    "$APPDATA/images/original/**/*",
    "$APPDATA/images/thumb/**/*",
};

// A rounded square outline in the window icon's 32 x 32 grid.
std::array<std::uint8_t, 32 * 32 * 4> make_icon() {
  std::array<std::uint8_t, 32 * 32 * 4> px{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Distance from the centre lines, mirrored: x = 15 and 16 give 0, x = 0 and 31 give 15.
      int dx = x < 16 ? 15 - x : x - 16;
      int dy = y < 16 ? 15 - y : y - 16;
      // Leaves a transparent border of 2 pixels and rounds the corners: at dx = dy = 13, 9 + 9 =
      // 18 is not below 16, so that pixel stays clear, while 13 and 12 give 13 and are filled.
      bool inside = dx < 14 && dy < 14 &&
                    (dx < 10 || dy < 10 || (dx - 10) * (dx - 10) + (dy - 10) * (dy - 10) < 16);
      if (!inside) continue;
      std::uint8_t* p = &px[(y * 32 + x) * 4];
      p[0] = 0x2b;
      p[1] = 0x6c;
      p[2] = 0xe8;
      p[3] = 0xff;
    }
  }
  return px;
}

}  // namespace

std::span<const WindowConfig> windows() { return kWindows; }

const WindowConfig* find_window(std::string_view label) {
  for (const auto& w : kWindows)
    if (w.label == label) return &w;
  return nullptr;
}

const PackageInfo& package() { return kPackage; }

std::string_view content_security_policy() {
  return "default-src 'self' ipc:; img-src 'self' asset:";
}

std::span<const std::string_view> asset_scope() { return kScope; }

RgbaImage default_window_icon() {
  // Static because the returned span points into it after the call.
  static const auto pixels = make_icon();
  return {pixels, 32, 32};
}

const Asset* AssetTable::find(std::string_view path) const {
  for (const auto& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Carries the room available into the decoder and the bytes produced out of it; a shorter result
  // than recorded also counts as damage.
  std::size_t written = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &written,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size)
    return std::unexpected("embedded asset " + std::string(asset.path) + " is damaged");
  return out;
}

}  // namespace tavik::manifest
