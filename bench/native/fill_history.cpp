// Fills a data folder with a history of the given size: 80 % of the items
// under 200 bytes, 19 % between 1 and 20 KB, 1 % of 100 KB, made of words so
// that searches find some items and not others; with BYTES, every item holds
// that many bytes.
//
//   tavik_fill_history DATA_DIR [ITEMS [BYTES]]   (DATA_DIR is the app.tavik folder)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "store/store.h"

namespace {

const char* const kWords[] = {
    "meeting", "invoice", "project", "release", "branch",  "deploy",   "customer", "report",
    "budget",  "design",  "review",  "server",  "window",  "kitchen",  "garden",   "holiday",
    "ticket",  "printer", "network", "profile", "summary", "contract", "folder",   "morning",
    "evening", "address", "picture", "library", "account", "package",  "history",  "weekend"};

std::string words(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> digit(0, 9999);
  while (out.size() < bytes) {
    out += kWords[pick(rng)];
    out += rng() % 5 == 0 ? "\n" : " ";
    if (rng() % 7 == 0) out += std::to_string(digit(rng)) + " ";
  }
  out.resize(bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavik_fill_history DATA_DIR [ITEMS [BYTES]]\n");
    return 2;
  }
  const int items = argc > 2 ? std::atoi(argv[2]) : 10000;
  const std::size_t fixed = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
  auto opened = tavik::store::Store::open_with_recovery(tavik::store::data_paths_in(argv[1]));
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  auto& store = opened->store;
  std::mt19937 rng(17);
  if (!store.connection().execute_batch("BEGIN")) return 1;
  const int64_t start = 1767000000000;
  for (int i = 0; i < items; ++i) {
    const int bucket = i % 100;
    std::size_t size;
    if (fixed > 0) {
      size = fixed;
    } else if (bucket == 50) {
      size = 100 * 1024;
    } else if (bucket % 5 == 1) {  // 19 of every 100 (bucket 51 is the large one above)
      size = 1024 + rng() % (19 * 1024);
    } else {
      size = 20 + rng() % 180;
    }
    std::string text = "item " + std::to_string(i) + " " + words(rng, size);
    if (fixed > 0) text.resize(fixed);
    auto stored = store.upsert_clipboard_text({.text = std::move(text),
                                               .html = std::nullopt,
                                               .rtf = std::nullopt,
                                               .source_app = "org.example.Editor",
                                               .captured_at = start + int64_t(i) * 1000});
    if (!stored) {
      std::fprintf(stderr, "%s\n", stored.error().message().c_str());
      return 1;
    }
  }
  if (!store.connection().execute_batch("COMMIT")) return 1;
  std::printf("%d items\n", items);
  return 0;
}
