// "search_items" through the dispatcher (JSON arguments in, serialized
// records out) against the store's own search, over 10,000 history items.
//
//   build/bench/commands/tavik_commands_search_bench [rounds] [data_dir]
//
// With a data folder (one filled by tavik_fill_history) its history is
// searched instead of the generated one.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_state/app_handle.h"
#include "commands/dispatcher.h"
#include "shell/fake_shell.h"
#include "shell/shell.h"
#include "store/shared_store.h"
#include "store/store.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10000;

// Reads an element without checking, so values must not be empty and rounds must be at least 1.
// The default of 200 rounds gives index 100.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  // Guards both remove_all calls and the filling, so a folder named on the command line is neither
  // emptied nor given generated items.
  const bool given = argc > 2;
  const auto dir = given ? std::filesystem::path(argv[2])
                         : std::filesystem::temp_directory_path() /
                               ("tavik-commands-bench-" + std::to_string(::getpid()));
  if (!given) std::filesystem::remove_all(dir);
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir));
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  auto shared = std::make_shared<store::SharedStore>(std::move(opened->store));
  if (!given) {
    // One lock covers the whole fill and is released at the end of this block, before the
    // measuring takes it again.
    auto db = shared->lock();
    for (int i = 0; i < kItems; ++i) {
      // Every seventh text, 1,429 of the 10,000, has the word meeting. The index makes each text
      // distinct, so no upsert meets an earlier one: item 4242 is a meeting text ending in 8906.
      std::string text = "Clipboard entry number " + std::to_string(i) +
                         (i % 7 == 0 ? " with a meeting link https://example.org/m/" : " note ") +
                         std::to_string(i * 7919 % 10007);
      auto stored = db->upsert_clipboard_text({.text = std::move(text),
                                               .html = std::nullopt,
                                               .rtf = std::nullopt,
                                               .source_app = "org.example.editor",
                                               .captured_at = 1700000000000 + i});
      if (!stored) return 1;
    }
  }
  shell::FakeShell fake;
  app::AppHandle app(fake);
  // The command gets the same store that is searched directly, so both sides work on the same
  // rows.
  app.state().manage(shared);

  struct Query {
    const char* label;
    const char* text;
  };
  // The words kitchen and garden occur in no generated text; those two queries are for a given
  // data folder.
  const Query queries[] = {
      {"empty query (newest 100)", ""},   {"common substring", "meeting"},
      {"rare substring", "number 4242 "}, {"common word", "kitchen"},
      {"rare words", "garden 1234"},      {"no match", "zqxj"},
  };
  std::printf("search_items, %d rounds, median per call\n", rounds);
  for (const auto& q : queries) {
    // The query is pasted in without escaping, so a text in the table must not hold a quote or a
    // backslash.
    const std::string payload =
        std::string(R"({"mode":"history","query":")") + q.text + R"(","kindFilter":"all"})";
    std::vector<double> store_us, value_us, command_us;
    std::size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      {
        // The inner block frees the result and the lock before t1 is read. The command can then
        // take the store itself, and the release counts as store time.
        auto db = shared->lock();
        auto found = db->search_history(q.text, std::nullopt, 100);
        if (!found) return 1;
      }
      auto t1 = Clock::now();
      // Parsing the arguments belongs to the dispatcher's share, as a real call arrives as JSON.
      const commands::Json args = commands::Json::parse(payload);
      auto reply = commands::handle_command(app, "search_items", &args);
      if (!reply) return 1;
      auto t2 = Clock::now();
      const std::string out = shell::dump_json(*reply);
      auto t3 = Clock::now();
      bytes = out.size();
      store_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      value_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      // Both command figures start at t1, so this one includes the one above plus the serialising.
      // With 200 us for the store and 250 us here, the line shows +25.0%.
      command_us.push_back(std::chrono::duration<double, std::micro>(t3 - t1).count());
    }
    const double s = median(store_us), v = median(value_us), c = median(command_us);
    std::printf(
        "  %-26s store %7.1f us | dispatch+records %7.1f us (%+5.1f%%) | with JSON text out "
        "%7.1f us (%+5.1f%%) | %zu bytes\n",
        q.label, s, v, (v - s) / s * 100.0, c, (c - s) / s * 100.0, bytes);
  }
  std::printf("whole-table reads of the search copy: %llu\n",
              static_cast<unsigned long long>(shared->lock()->history_index().full_loads()));
  if (!given) std::filesystem::remove_all(dir);
  return 0;
}
