// Capture completeness and latency on the real clipboard: an owner offers 200
// distinct texts 150 ms apart (TAVIK_BENCH_COPIES and TAVIK_BENCH_INTERVAL_MS
// change the series); the capture road (monitor, dispatcher, capture threads,
// store) should store every one. Prints how many were stored, the copies that
// were not, and the median time from a copy to its stored row. Run inside the
// desktop harness.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "capture_road.h"
#include "desktop_support.h"

using namespace tavik::desktop_test;

namespace {

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A number from the environment, or the fallback.
int env_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

}  // namespace

int main() {
  const int kCopies = env_number("TAVIK_BENCH_COPIES", 200);
  const int kInterval = env_number("TAVIK_BENCH_INTERVAL_MS", 150);
  const std::string prefix = "bench copy ";

  std::mutex mutex;
  std::map<std::string, std::int64_t> stored_at;  // text -> first time it was stored
  std::unique_ptr<CaptureRoad> road;
  road = std::make_unique<CaptureRoad>("bench", [&] {
    std::int64_t now = wall_ms();
    auto newest = road->store().lock()->search_history("", std::nullopt, 1);
    if (!newest || newest->empty() || !(*newest)[0].text_content) return;
    std::lock_guard lock(mutex);
    stored_at.emplace(*(*newest)[0].text_content, now);
  });
  // Every copy of a long series stays in the history.
  {
    auto config = road->shared_config()->write();
    config->max_text_items = std::max<std::uint32_t>(config->max_text_items, kCopies);
  }

  const std::string log = scratch_path("series.log");
  Child owner({fixture("tavik-clip-owner"), "--series", std::to_string(kCopies), "--interval",
               std::to_string(kInterval), "--prefix", prefix, "--log", log});
  if (!owner.wait_for_output("done", std::chrono::seconds(kCopies * kInterval / 1000 + 30))) {
    std::fprintf(stderr, "the owner did not finish its series\n");
    return 1;
  }
  eventually([&] { return road->rows().size() >= static_cast<size_t>(kCopies); }, 3s);
  road->idle();

  std::map<int, std::int64_t> copied_at;
  std::istringstream lines(read_file(log));
  for (int index; lines >> index;) lines >> copied_at[index];

  std::vector<double> latencies;
  std::string missing;
  {
    std::lock_guard lock(mutex);
    for (const auto& [index, at] : copied_at) {
      auto found = stored_at.find(prefix + std::to_string(index));
      if (found != stored_at.end()) {
        latencies.push_back(static_cast<double>(found->second - at));
      } else {
        missing += " " + std::to_string(index);
      }
    }
  }
  const size_t stored = latencies.size();
  std::sort(latencies.begin(), latencies.end());
  double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  std::printf(
      "capture of %d copies %d ms apart: %zu stored, median copy-to-row %.0f ms (p90 %.0f ms)\n",
      kCopies, kInterval, stored, median,
      latencies.empty() ? 0 : latencies[latencies.size() * 9 / 10]);
  if (!missing.empty()) std::printf("not stored:%s\n", missing.c_str());
  road.reset();
  return 0;
}
