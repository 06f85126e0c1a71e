/*
 * Computes 32-byte BLAKE3 digests piece by piece and prints them as hexadecimal content hashes.
 * Input fills 64-byte blocks, blocks fill 1024-byte chunks, and the chaining values of finished
 * chunks are merged in pairs on a stack that holds one value per completed subtree. The last block
 * and the last chunk stay pending until more input arrives, because only finalisation knows which
 * node is the root. Finalising folds the stack into the pending chunk on local copies, so the
 * hasher can still take more input afterwards.
 */
#include "common/blake3.h"

#include <algorithm>
#include <cstring>

namespace tavik {
namespace {

constexpr size_t kBlockLen = 64;
constexpr size_t kChunkLen = 1024;
// The flags are single bits because one compression can carry several: a message of one block uses
// start, end and root together, 1 | 2 | 8 = 11.
constexpr uint32_t kChunkStart = 1u << 0;
constexpr uint32_t kChunkEnd = 1u << 1;
constexpr uint32_t kParent = 1u << 2;
constexpr uint32_t kRoot = 1u << 3;

constexpr std::array<uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                         0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::array<size_t, 16> kPermutation = {2, 6,  3,  10, 7, 0,  4,  13,
                                                 1, 11, 12, 5,  9, 14, 15, 8};

using Words16 = std::array<uint32_t, 16>;
using Cv = std::array<uint32_t, 8>;

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the callers pass 16, 12, 8 and
// 7.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(Words16& s, size_t a, size_t b, size_t c, size_t d, uint32_t mx, uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

inline void round_fn(Words16& s, const Words16& m) {
  // The first four calls mix the columns of the 4x4 state and the last four its diagonals, so each
  // message word is used once per round.
  g(s, 0, 4, 8, 12, m[0], m[1]);
  g(s, 1, 5, 9, 13, m[2], m[3]);
  g(s, 2, 6, 10, 14, m[4], m[5]);
  g(s, 3, 7, 11, 15, m[6], m[7]);
  g(s, 0, 5, 10, 15, m[8], m[9]);
  g(s, 1, 6, 11, 12, m[10], m[11]);
  g(s, 2, 7, 8, 13, m[12], m[13]);
  g(s, 3, 4, 9, 14, m[14], m[15]);
}

Words16 compress(const Cv& cv, const Words16& block_words, uint64_t counter, uint32_t block_len,
                 uint32_t flags) {
  Words16 state = {cv[0],
                   cv[1],
                   cv[2],
                   cv[3],
                   cv[4],
                   cv[5],
                   cv[6],
                   cv[7],
                   kIv[0],
                   kIv[1],
                   kIv[2],
                   kIv[3],
                   static_cast<uint32_t>(counter),
                   static_cast<uint32_t>(counter >> 32),
                   block_len,
                   flags};
  Words16 block = block_words;
  for (int r = 0; r < 7; ++r) {
    round_fn(state, block);
    // Seven rounds need only six permutations; the block is not read again after the last round.
    if (r < 6) {
      Words16 permuted;
      // Built in a second array because permuting in place would overwrite words still to be read:
      // new word 0 is old word 2, and new word 2 is old word 3.
      for (size_t i = 0; i < 16; ++i) permuted[i] = block[kPermutation[i]];
      block = permuted;
    }
  }
  for (size_t i = 0; i < 8; ++i) {
    // Must come before the next line, which changes state[i + 8]. The first eight words become the
    // chaining value or the digest.
    state[i] ^= state[i + 8];
    state[i + 8] ^= cv[i];
  }
  return state;
}

Words16 words_from_block(const uint8_t* bytes) {
  Words16 words;
  for (size_t i = 0; i < 16; ++i) {
    // Assembles little-endian words on any host: bytes 01 02 03 04 give 0x04030201. The casts come
    // before the shifts so that a high byte is not shifted into the sign bit of an int.
    words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
               static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  }
  return words;
}

Cv first_eight(const Words16& words) {
  Cv cv;
  std::copy_n(words.begin(), 8, cv.begin());
  return cv;
}

// What the last compression of a node needs: kept back so that the root can
// be finalised with the root flag.
struct Output {
  Cv input_cv;
  Words16 block_words;
  uint64_t counter;
  uint32_t block_len;
  uint32_t flags;

  Cv chaining_value() const {
    return first_eight(compress(input_cv, block_words, counter, block_len, flags));
  }
  std::array<uint8_t, 32> root_bytes() const {
    // The root is compressed with counter 0 and the root flag, whatever counter the node holds.
    // The words are then written out little-endian, matching how they were read.
    const Words16 words = compress(input_cv, block_words, 0, block_len, flags | kRoot);
    std::array<uint8_t, 32> out;
    for (size_t i = 0; i < 8; ++i) {
      for (size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
    return out;
  }
};

// The order of the children matters: swapping left and right gives a different hash.
Output parent_output(const Cv& left, const Cv& right) {
  Words16 block;
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  return Output{kIv, block, 0, static_cast<uint32_t>(kBlockLen), kParent};
}

// Describes the pending block as the chunk's last one. Its unused tail is zero, and block_len
// keeps such padding distinct from real zero bytes. A chunk of at most 64 bytes has compressed
// nothing yet, so this block carries both the start and the end flag.
Output chunk_output(const detail::Blake3ChunkState& chunk) {
  return Output{chunk.cv, words_from_block(chunk.block.data()), chunk.chunk_counter,
                static_cast<uint32_t>(chunk.block_len),
                (chunk.blocks_compressed == 0 ? kChunkStart : 0) | kChunkEnd};
}

}  // namespace

Blake3Hasher::Blake3Hasher() { reset_chunk(0); }

void Blake3Hasher::reset_chunk(uint64_t counter) {
  chunk_ = detail::Blake3ChunkState{};
  chunk_.cv = kIv;
  chunk_.chunk_counter = counter;
}

void Blake3Hasher::chunk_update(std::span<const uint8_t> input) {
  while (!input.empty()) {
    // A full block is compressed only once more input is there, because the chunk's last block
    // needs the end flag. After 64 bytes the block is still pending; byte 65 triggers the
    // compression.
    if (chunk_.block_len == kBlockLen) {
      const uint32_t start = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
      chunk_.cv = first_eight(compress(chunk_.cv, words_from_block(chunk_.block.data()),
                                       chunk_.chunk_counter, kBlockLen, start));
      ++chunk_.blocks_compressed;
      chunk_.block.fill(0);
      chunk_.block_len = 0;
    }
    const size_t take = std::min(kBlockLen - chunk_.block_len, input.size());
    std::memcpy(chunk_.block.data() + chunk_.block_len, input.data(), take);
    chunk_.block_len += take;
    input = input.subspan(take);
  }
}

// `total_chunks` counts the chunks finished so far, including this one, and must not be 0, or the
// loop would not end. With 4 (binary 100) two merges run, first with chunk 3, then with the pair
// of chunks 1 and 2; with 3 (binary 11) none runs.
void Blake3Hasher::push_chunk_cv(std::array<uint32_t, 8> cv, uint64_t total_chunks) {
  // Merge completed subtrees: one merge per trailing zero bit of the count.
  while ((total_chunks & 1) == 0) {
    cv = parent_output(cv_stack_[--cv_stack_len_], cv).chaining_value();
    total_chunks >>= 1;
  }
  cv_stack_[cv_stack_len_++] = cv;
}

void Blake3Hasher::update(std::span<const uint8_t> input) {
  while (!input.empty()) {
    // The same holding back one level up: exactly 1024 bytes remain one pending chunk, which may
    // turn out to be the root.
    if (chunk_.len() == kChunkLen) {
      const uint64_t total_chunks = chunk_.chunk_counter + 1;
      push_chunk_cv(chunk_output(chunk_).chaining_value(), total_chunks);
      reset_chunk(total_chunks);
    }
    const size_t take = std::min(kChunkLen - chunk_.len(), input.size());
    chunk_update(input.first(take));
    input = input.subspan(take);
  }
}

std::array<uint8_t, 32> Blake3Hasher::finalize() const {
  Output out = chunk_output(chunk_);
  // Goes from the top of the stack down, since the top holds the subtree directly left of the
  // pending chunk. With an empty stack the chunk itself is the root, which also covers empty
  // input.
  for (size_t i = cv_stack_len_; i > 0; --i) {
    out = parent_output(cv_stack_[i - 1], out.chaining_value());
  }
  return out.root_bytes();
}

std::array<uint8_t, 32> blake3(std::span<const uint8_t> input) {
  Blake3Hasher hasher;
  hasher.update(input);
  return hasher.finalize();
}

std::string content_hash(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto digest = blake3(bytes);
  std::string hex;
  hex.reserve(64);
  for (uint8_t byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xf]);
  }
  return hex;
}

std::string content_hash(std::string_view bytes) {
  return content_hash(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tavik
