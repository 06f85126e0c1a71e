// Capture timings through the fake platform, compared with ImageMagick.
//
//   tavik_capture_bench [iterations]
//
// Prints the median time of a text capture, of a 3840 x 2160 RGBA screenshot
// capture (normalised PNG, thumbnail, files, row) and of the image work alone,
// then the same PNG re-encode plus a 320-pixel lossless WebP by `convert`,
// and the ratio ours / convert.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "clipboard/capture.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/fake/fake_workspace.h"
#include "platform/lib_image_converter.h"

namespace {

using namespace tavik;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace type = platform::pasteboard_type;

// The vector comes by value, so sorting leaves the caller's samples in their order. An even count
// yields the upper of the two middle values: 200 samples give index 100, the 101st smallest. At
// least one sample is needed.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename F>
double time_ms(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Something like a desktop screenshot: flat panels, gradients, text-like
// speckles and a photo-like noisy area.
imaging::RgbaImage screenshot(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  imaging::RgbaImage image{width, height,
                           std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // The caller passes the round number as seed, so round 3 draws the same pixels on each run of
  // the program, while the rounds differ among themselves.
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &image.pixels[(std::size_t{y} * width + x) * 4];
      std::uint8_t r, g, b;
      if (y < 60) {  // title bar
        r = g = b = 236;
      } else if (x < 600) {  // side bar with a gradient
        // At height 2160 red climbs from 41 at row 60 to 79 at row 2159 and blue from 53 to 111,
        // so neither cast wraps.
        r = static_cast<std::uint8_t>(40 + y * 40 / height);
        g = 44;
        b = static_cast<std::uint8_t>(52 + y * 60 / height);
      } else if (x > 2600 && y > 900) {  // a photo
        r = static_cast<std::uint8_t>((x * 3 + random() % 24) & 0xff);
        g = static_cast<std::uint8_t>((y * 2 + random() % 24) & 0xff);
        b = static_cast<std::uint8_t>(((x ^ y) + random() % 24) & 0xff);
      } else {  // a document with lines of "text"
        // random() comes last in the chain, so a number is drawn only inside a glyph cell (14 of
        // 28 rows, 5 of 9 columns); about a third of those pixels become ink.
        bool ink = (y % 28) < 14 && (x % 9) < 5 && (random() % 3) == 0;
        r = g = b = ink ? 30 : 255;
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  return image;
}

// Goes through sh because the callers use redirection, quoting and the builtin command -v. Returns
// the exit status, or -1 when a signal ended the child.
int run(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves alone the stdio buffers and exit handlers copied
    // from the parent; 127 is also the shell's status for a command not found.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Each round puts fresh content on the fake board and times the capture, which reads it back
// through access and stores it. Making and copying the content stays outside the timers.
int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max lifts 0 or a negative count to 1, so each
  // image median has a sample.
  int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  auto dir = fs::temp_directory_path() / ("tavik-capture-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir / "data"));
  if (!opened) {
    std::fprintf(stderr, "store: %s\n", opened.error().message().c_str());
    return 1;
  }
  store::SharedStore shared_store(std::move(opened->store));
  config::AppConfig settings;
  settings.max_single_image_bytes = 1ull << 30;
  settings.max_image_items = 1000;
  config::SharedConfig shared_config(settings);
  auto board = std::make_shared<platform::fake::FakePasteboard>();
  clipboard::PasteboardAccess access(board, std::make_shared<platform::fake::FakeWorkspace>(),
                                     std::make_shared<platform::LibImageConverter>());
  clipboard::SystemCaptureClock clock;

  // Reads the change count at call time, so it belongs to the latest copy. Any result other than a
  // stored row ends the program, because a skipped capture would pass for a very quick one.
  auto capture = [&] {
    auto outcome = clipboard::capture_update_with_shared_state(
        shared_store, shared_config, access, clock, {"org.example.Editor", board->change_count()});
    if (!outcome || !std::holds_alternative<store::UpsertResult>(*outcome)) {
      std::fprintf(stderr, "capture did not store: %s\n",
                   outcome ? "skipped" : outcome.error().message().c_str());
      std::exit(1);
    }
  };

  // Text: a paragraph-sized copy, new each time.
  std::vector<double> text_ms;
  for (int i = 0; i < 200; ++i) {
    std::string text = "Copied paragraph " + std::to_string(i) + ": " + std::string(800, 'x');
    board->copy({platform::fake::text_form(type::kPlainText, text),
                 platform::fake::text_form(type::kHtml, "<p>" + text + "</p>")});
    text_ms.push_back(time_ms(capture));
  }

  // Image: a 4K screenshot, a different one each time (no de-duplication).
  std::vector<double> image_ms, imaging_ms, convert_ms;
  std::vector<double> decode_ms, encode_ms, resize_ms, webp_ms;
  std::size_t png_bytes = 0, webp_bytes = 0;
  bool have_convert = run("command -v convert >/dev/null 2>&1") == 0;
  auto input = dir / "input.png";
  for (int i = 0; i < iterations; ++i) {
    auto pixels = screenshot(3840, 2160, static_cast<std::uint32_t>(i));
    auto png = imaging::encode_png(pixels).value();
    {
      // The block closes the stream before convert reads the file; without it the last bytes could
      // still sit in the buffer.
      std::ofstream out(input, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()),
                static_cast<std::streamsize>(png.size()));
    }
    board->copy({platform::fake::data_form(type::kPng, png)});
    image_ms.push_back(time_ms(capture));

    // Each step on its own.
    {
      // decoded feeds the encode and the resize, and small feeds the WebP step, so the four must
      // run in this order. 320 x 180 keeps the frame's 16:9 shape.
      imaging::RgbaImage decoded;
      decode_ms.push_back(time_ms([&] { decoded = imaging::decode_png(png).value(); }));
      encode_ms.push_back(time_ms([&] { (void)imaging::encode_png(decoded).value(); }));
      imaging::RgbaImage small;
      resize_ms.push_back(
          time_ms([&] { small = imaging::resize_triangle(decoded, 320, 180).value(); }));
      webp_ms.push_back(time_ms([&] { (void)imaging::encode_webp_lossless(small).value(); }));
    }

    // The same image work without the store and the files.
    imaging_ms.push_back(time_ms([&] {
      auto normalized = clipboard::normalize_png_bytes(png).value();
      auto decoded = imaging::decode_png(normalized.bytes).value();
      auto [w, h] = clipboard::thumbnail_size(decoded.width, decoded.height);
      auto webp = imaging::encode_webp_lossless(imaging::resize_triangle(decoded, w, h).value());
      png_bytes = normalized.bytes.size();
      webp_bytes = webp.value().size();
    }));

    if (have_convert) {
      // The parentheses work on a clone: it is resized into a 320 x 320 box with its shape kept,
      // giving 320 x 180, written as WebP and dropped by +delete, so the full-size image is what
      // goes to out.png.
      auto command = "convert '" + input.string() +
                     "' \\( +clone -filter Triangle -resize 320x320" +
                     " -define webp:lossless=true -write '" + (dir / "out.webp").string() +
                     "' +delete \\) 'PNG32:" + (dir / "out.png").string() + "'";
      double ms = time_ms([&] {
        // A failure drops this sample and stops convert for the later rounds; samples from earlier
        // rounds still count.
        if (run(command) != 0) have_convert = false;
      });
      if (have_convert) convert_ms.push_back(ms);
    }
  }

  std::printf("text capture (800-character text with HTML): median %.3f ms over %zu\n",
              median_ms(text_ms), text_ms.size());
  std::printf("3840x2160 screenshot capture (normalise, thumbnail, files, row): median %.1f ms\n",
              median_ms(image_ms));
  std::printf(
      "  image work alone (decode, PNG encode, resample, WebP): median %.1f ms"
      " (PNG %zu bytes, WebP %zu bytes)\n",
      median_ms(imaging_ms), png_bytes, webp_bytes);
  std::printf("  steps: PNG decode %.1f ms, PNG encode %.1f ms, resample %.1f ms, WebP %.1f ms\n",
              median_ms(decode_ms), median_ms(encode_ms), median_ms(resize_ms), median_ms(webp_ms));
  // A ratio below 1 means ours took less time than convert: 300 ms against 600 ms prints 0.50.
  if (!convert_ms.empty()) {
    double theirs = median_ms(convert_ms);
    std::printf("convert (PNG32 re-encode + 320px lossless WebP): median %.1f ms", theirs);
    if (fs::exists(dir / "out.png")) {
      std::printf(" (PNG %ju bytes)", static_cast<std::uintmax_t>(fs::file_size(dir / "out.png")));
    }
    std::printf("\nratio ours/convert: capture %.2f, image work %.2f\n",
                median_ms(image_ms) / theirs, median_ms(imaging_ms) / theirs);
  } else {
    std::printf("convert: not available\n");
  }
  fs::remove_all(dir);
  return 0;
}
