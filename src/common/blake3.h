#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavik {

namespace detail {
struct Blake3ChunkState {
  std::array<uint32_t, 8> cv;
  uint64_t chunk_counter = 0;
  std::array<uint8_t, 64> block{};
  size_t block_len = 0;
  size_t blocks_compressed = 0;
  size_t len() const { return 64 * blocks_compressed + block_len; }
};
}  // namespace detail

// BLAKE3 in its default hashing mode with a 32-byte output.
class Blake3Hasher {
 public:
  Blake3Hasher();
  void update(std::span<const uint8_t> input);
  std::array<uint8_t, 32> finalize() const;

 private:
  void reset_chunk(uint64_t counter);
  void chunk_update(std::span<const uint8_t> input);
  void push_chunk_cv(std::array<uint32_t, 8> cv, uint64_t total_chunks);

  detail::Blake3ChunkState chunk_;
  std::array<std::array<uint32_t, 8>, 54> cv_stack_{};
  size_t cv_stack_len_ = 0;
};

std::array<uint8_t, 32> blake3(std::span<const uint8_t> input);

// BLAKE3 of the bytes as 64 lowercase hexadecimal digits: the content hash
// that de-duplicates history and names image files.
std::string content_hash(std::span<const uint8_t> bytes);
std::string content_hash(std::string_view bytes);

}  // namespace tavik
