// Decodes each hostile image in a child process of its own and prints what
// the decode cost: its peak resident memory above the process's start, its
// wall time and its answer.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "hostile_images.h"
#include "imaging/image.h"

namespace {

using namespace tavik;

// Each case pairs a builder for the image bytes with the decoder to use, TIFF or PNG. main forks
// once per case, and the child builds the bytes, resets the peak memory mark, decodes and prints
// one line. A process of its own keeps the peak of one case out of the next, and waiting for it
// before the next fork keeps the timings from overlapping.
struct Case {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  bool tiff;
};

void run_case(const Case& c) {
  const auto bytes = c.bytes();
  // Writing 5 sets the kernel's peak mark (VmHWM) back to the present resident size. This must
  // follow the building of the image, or that memory could pass for the decoder's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = tavik::hostile_images::self_status_kib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  std::string answer;
  if (c.tiff) {
    auto decoded = imaging::decode_tiff(bytes);
    answer = decoded ? "decoded " + std::to_string(decoded->width) + "x" +
                           std::to_string(decoded->height)
                     : decoded.error().message;
  } else {
    auto decoded = imaging::decode_png(bytes);
    answer = decoded ? "decoded " + std::to_string(decoded->width) + "x" +
                           std::to_string(decoded->height)
                     : decoded.error().message;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The decoded image is already freed here, but VmHWM still holds the highest point reached. Both
  // readings are in KiB, so 30720 above the start prints as +30 MiB.
  std::printf("%-44s %6zu bytes  peak +%5ld MiB  %8.1f ms  %s\n", c.name, bytes.size(),
              (tavik::hostile_images::self_status_kib("VmHWM") - before) / 1024, ms,
              answer.c_str());
  // The child leaves through _exit, which does not flush stdio; without this the line is lost when
  // the output is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace

int main() {
  using namespace tavik::hostile_images;
  const Case cases[] = {
      {"PNG claiming 11585x11585, no data", [] { return png_claiming(11585, 11585); }, false},
      {"PNG claiming 8000x8000, four rows", [] { return png_claiming(8000, 8000, 4); }, false},
      {"TIFF bomb 11585x11585 (shared strips)", [] { return tiff_bomb(11585, 11585); }, true},
      {"TIFF 11585x11585 without strip data", [] { return tiff_without_data(11585, 11585); }, true},
      {"TIFF 64x64, strip of half its rows", [] { return tiff_with_short_strip(64, 64); }, true},
      {"TIFF bomb 8000x8000 (within the bound)", [] { return tiff_bomb(8000, 8000); }, true},
  };
  for (const Case& c : cases) {
    pid_t pid = ::fork();
    if (pid == 0) {
      run_case(c);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  return 0;
}
