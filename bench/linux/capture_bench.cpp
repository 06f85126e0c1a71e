// Capture completeness and latency on the real clipboard: an owner offers 200
// distinct texts 150 ms apart; the capture road (monitor, dispatcher, capture
// threads, store) should store every one. Prints how many were stored and the
// median time from a copy to its stored row. Run inside the desktop harness.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
  constexpr int kCopies = 200;
  constexpr int kInterval = 150;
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

  size_t stored = 0;
  for (const auto& row : road->rows()) {
    if (row.text_content && row.text_content->starts_with(prefix)) ++stored;
  }
  std::vector<double> latencies;
  {
    std::lock_guard lock(mutex);
    for (const auto& [index, at] : copied_at) {
      auto found = stored_at.find(prefix + std::to_string(index));
      if (found != stored_at.end()) latencies.push_back(static_cast<double>(found->second - at));
    }
  }
  std::sort(latencies.begin(), latencies.end());
  double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  std::printf(
      "capture of %d copies %d ms apart: %zu stored, median copy-to-row %.0f ms (p90 %.0f ms)\n",
      kCopies, kInterval, stored, median,
      latencies.empty() ? 0 : latencies[latencies.size() * 9 / 10]);
  road.reset();
  return 0;
}
