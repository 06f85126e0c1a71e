// Reading a 10 MB clipboard text: this program's reader against `xclip -o`,
// both reading the same xclip owner in the same run. Run inside the desktop
// harness (bench/linux/run.sh does).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "platform/linux/x11_pasteboard.h"

using namespace tavik::desktop_test;
using Clock = std::chrono::steady_clock;

namespace {

// Times two ways of fetching the same clipboard text and compares their medians. main writes the
// text to a file, lets an xclip child own the clipboard with it, then in each round reads it once
// through the pasteboard object and once through a new xclip process. A read that fails or has the
// wrong length ends the run, so no median is built on partial reads.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr size_t kSize = 10 * 1024 * 1024;
  constexpr int kRounds = 11;
  std::string text;
  text.reserve(kSize);
  for (size_t i = 0; text.size() < kSize; ++i)
    text += "line " + std::to_string(i) + " of ten megabytes\n";
  // The loop stops at the first line that reaches the size, so the cut brings the text to exactly
  // 10485760 bytes, the length both reads are checked against.
  text.resize(kSize);
  std::string path = scratch_path("ten-megabytes.txt");
  write_file(path, text);

  auto board = tavik::platform::x11::make_pasteboard();
  if (!board) {
    std::fprintf(stderr, "no pasteboard: %s\n", board.error().c_str());
    return 1;
  }
  // Taken before the owner starts; read any later, the count might already include its change and
  // the wait below would never see one.
  std::uint32_t before = (*board)->change_count();
  Child owner({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", "-quiet", path});
  if (!eventually([&] { return (*board)->change_count() != before; })) {
    std::fprintf(stderr, "xclip never took the clipboard\n");
    return 1;
  }

  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto read = (*board)->read_string(tavik::platform::pasteboard_type::kPlainText);
    ours.push_back(ms_since(start));
    if (!read || read->size() != kSize) {
      std::fprintf(stderr, "our read failed\n");
      return 1;
    }
    // The clock starts before the process does, so the xclip figure includes its launch.
    start = Clock::now();
    auto pasted = run({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"});
    theirs.push_back(ms_since(start));
    if (!pasted || pasted->size() != kSize) {
      std::fprintf(stderr, "xclip -o failed\n");
      return 1;
    }
  }
  double a = median(ours), b = median(theirs);
  std::printf("10 MB clipboard read, median of %d: ours %.1f ms, xclip -o %.1f ms, ratio %.2f\n",
              kRounds, a, b, a / b);
  return 0;
}
