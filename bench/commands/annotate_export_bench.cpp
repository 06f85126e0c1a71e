// The annotate export of a 3840 x 2160 screenshot in the real program: from the
// copy key pressed in the annotate window to the new row stored and the
// clipboard written, ten rounds with an arrow drawn before each, and where the
// time goes. Runs inside a private desktop:
//
//   tests/desktop/harness.sh --screen 1920x1080x24 --
//   build/bench/commands/tavik_annotate_export_bench
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/application.h"
#include "clipboard/capture.h"
#include "commands/dispatcher.h"
#include "desktop_support.h"
#include "imaging/image.h"
#include "lib/run.h"
#include "shell/bridge.h"
#include "shell/gtk_shell_probe.h"

using namespace tavik;
using namespace std::chrono_literals;
using Json = commands::Json;
using desktop_test::Child;

namespace {

// With ten rounds, median takes index 5 of the sorted values, so a printed figure is the sixth
// smallest measurement and not an average of the two in the middle.
constexpr int kRounds = 10;

// Reads the system clock because the page's stamps, performance.timeOrigin plus performance.now(),
// are also milliseconds since the epoch. Only with that shared origin can a stamp from the page be
// subtracted from one taken in this process.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Steps that begin and end in this process use the steady clock, which a change of the system time
// can't bend. The step's result is thrown away here, so a step that has to hand something on
// writes it to a captured variable.
template <class F>
double time_ms(F&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Works on its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A desktop screenshot's kind of content: flat panels, rows of text-like
// strokes, a gradient and a photograph-like area.
imaging::RgbaImage screenshot() {
  const std::uint32_t w = 3840, h = 2160;
  imaging::RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  // The fixed seed gives the same noise, and so the same picture, on every run.
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixels lie row by row, four bytes each. The colour rules below run in order and a later
      // one overrides an earlier one, so the photograph covers the text strokes beneath it.
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      std::uint8_t r = 236, g = 239, b = 244;
      if (y < 64) r = 40, g = 44, b = 52;                 // title bar
      if (x < 560 && y >= 64) r = 248, g = 249, b = 251;  // side panel
      // In each band of 44 rows the strokes fill rows 15 to 29. Across, cells of 9 pixels are dark
      // for 8 out of 11, and every band shifts the pattern by 3 cells so that the lines differ. At
      // x 621, y 20 the cell is 69, and 69 % 11 is 3, so the pixel is dark.
      const bool text_row = (y % 44) > 14 && (y % 44) < 30;
      if (text_row && x > 620 && x < 3000 && ((x / 9 + y / 44 * 3) % 11) < 8) r = g = b = 60;
      if (x >= 2400 && x < 3600 && y >= 300 && y < 1100) {  // a photograph
        // The random low five bits (0 to 31) keep neighbouring pixels from repeating, so this area
        // compresses far worse than the flat panels do. The mask wraps the sum to one byte.
        r = static_cast<std::uint8_t>((x * 3 + (rng() & 31)) & 255);
        g = static_cast<std::uint8_t>((y * 2 + (rng() & 31)) & 255);
        b = static_cast<std::uint8_t>(((x + y) + (rng() & 31)) & 255);
      }
      if (y >= 1500 && y < 2000 && x > 620 && x < 2300) {  // a chart's gradient
        // Both values fit a byte without a mask: red runs from 41 at x 621 to 152 at x 2299, blue
        // from 166 to 222.
        r = static_cast<std::uint8_t>(x * 255 / w), g = 120, b = static_cast<std::uint8_t>(y / 9);
      }
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  return image;
}

// Resident memory (or, with "VmHWM:", its peak) of a process and of its
// children (the web processes), in MB.
double rss_mb(pid_t pid, const std::string& key = "VmRSS:", bool children = true) {
  double total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the directories named by a process id are wanted, and std::stol below relies on a name
    // made of digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since the listing has no readable status; the loop then reads no line
    // and it adds 0.
    std::ifstream status(entry.path() / "status");
    std::string line;
    long ppid = -1, self = std::stol(name);
    double rss = 0;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::stol(line.substr(5));
      // The kernel gives the figure in kB, and std::stod skips the blanks before it and stops at
      // the unit. A status without the key leaves 0.
      if (line.rfind(key, 0) == 0) rss = std::stod(line.substr(key.size())) / 1024;
    }
    // Only direct children are matched by their parent id; a grandchild isn't counted.
    if (self == pid || (children && ppid == pid)) total += rss;
  }
  return total;
}

// Wall clock stamps in milliseconds of one export, in the order they are expected to happen. The
// page supplies all but handler_in and handler_out, which the command handler sets; 0 means that
// no stamp came.
struct Round {
  double key = 0, render_start = 0, data_url_end = 0, atob_end = 0, post = 0;
  double handler_in = 0, handler_out = 0, reply = 0;
};

}  // namespace

int main() {
  const std::string root = desktop_test::scratch_path("annotate-export-bench");
  std::filesystem::create_directories(root + "/data");
  std::filesystem::create_directories(root + "/config");
  ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

  shell::ProbedGtkShell shell(shell::GtkShellOptions{nullptr, false});
  // Stays null until the shell has started, since Application is built on the running shell. The
  // handler below dereferences it, so it must be assigned before a page's command is dispatched.
  std::unique_ptr<app::Application> app;
  std::vector<std::vector<std::uint8_t>> received;
  std::size_t exports = 0;
  Round current;
  // Passes every command on to the real dispatcher and only watches commit_annotated_image.
  // handler_out is stamped before the bytes are copied, so the copy doesn't count as command time,
  // but it does delay the answer to the page a little.
  shell.set_command_handler([&](const shell::CommandRequest& request) {
    const bool commit = request.command == "commit_annotated_image";
    if (commit) current.handler_in = wall_ms();
    auto reply = commands::handle_command(app->handle(), request.command, &request.args);
    if (commit) {
      current.handler_out = wall_ms();
      const Json& bytes = request.args["pngBytes"];
      // Only the last export's bytes are kept, for the measurements apart.
      if (bytes.is_binary()) {
        received.resize(1);
        received[0] = bytes.get_binary();
        ++exports;
      }
    }
    return reply;
  });
  auto started = shell.start(0, nullptr);
  // The comma operator prints the message and then yields 1 as the exit code; the later failures
  // use the same form.
  if (!started || !*started) return std::fprintf(stderr, "shell did not start\n"), 1;
  app = std::make_unique<app::Application>(shell, lib::linux_platform(shell));
  if (auto setup = app->setup(); !setup) {
    return std::fprintf(stderr, "setup failed: %s\n", setup.error().c_str()), 1;
  }
  auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return shell.pump_until(done, limit);
  };
  // A failed script is reported and becomes a null value. Comparing that with true gives false, so
  // the polls built on eval simply try again until their limit.
  auto eval = [&](const std::string& window, const std::string& script) {
    auto r = shell.evaluate(window, script, 60s);
    if (!r) std::fprintf(stderr, "evaluate: %s\n", r.error().c_str());
    return r ? *r : Json();
  };
  // Sends the command through the launcher page's own bridge instead of calling the dispatcher, so
  // it takes the same road as a click in the page. The dumped JSON is pasted into the script as an
  // object literal.
  auto invoke = [&](const std::string& cmd, const Json& args) {
    return eval("main", "return await window.webkit.messageHandlers.tavik.postMessage(" +
                            Json{{"cmd", cmd}, {"args", args}}.dump() + ")");
  };
  if (!pump([&] { return eval("main", "return document.readyState === 'complete'") == true; },
            60s)) {
    return std::fprintf(stderr, "the launcher page never loaded\n"), 1;
  }

  // The screenshot, copied in another application.
  const auto picture = screenshot();
  const auto png = *imaging::encode_png(picture);
  const std::string png_path = root + "/screenshot.png";
  // The temporary stream closes at the end of this statement, so the file is complete before xclip
  // opens it.
  std::ofstream(png_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // An answer without "ok", a null from a failed eval included, counts as no rows, and the wait
  // below goes on.
  auto image_rows = [&] {
    Json r = invoke("search_items", {{"mode", "history"}, {"query", ""}, {"kindFilter", "image"}});
    return r.contains("ok") ? r["ok"] : Json::array();
  };
  std::string source;
  {
    // An X11 selection is served by the process that owns it, so owner has to stay in scope until
    // the row is there. The -quiet option keeps xclip in the foreground.
    Child owner({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png_path, "-quiet"});
    if (!pump([&] { return image_rows().size() == 1; }, 60s)) {
      return std::fprintf(stderr, "the screenshot was never captured\n"), 1;
    }
    source = image_rows()[0]["id"];
  }
  const pid_t self = ::getpid();
  // A condition that never holds turns pump into a plain wait during which events are still
  // handled. Here it lets the program settle before the idle memory is read.
  pump([] { return false; }, 3s);
  const double idle_mb = rss_mb(self);
  const double idle_main_mb = rss_mb(self, "VmRSS:", false);

  // Timestamps inside the annotate page: the key, the PNG data URL, its
  // decoding and the bridge message.
  const std::string instrument = R"(
    const t = window.__bench = window.__bench || {};
    if (!t.installed) {
      t.installed = true;
      window.addEventListener('keydown', () => { t.key = performance.timeOrigin + performance.now(); }, true);
      const toDataURL = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = function (...a) {
        t.render_start = performance.timeOrigin + performance.now();
        const out = toDataURL.apply(this, a);
        t.data_url_end = performance.timeOrigin + performance.now();
        return out;
      };
      const atob = window.atob;
      window.atob = (s) => { const out = atob(s); t.atob_end = performance.timeOrigin + performance.now(); return out; };
      const handler = window.webkit.messageHandlers.tavik;
      const post = handler.postMessage.bind(handler);
      Object.defineProperty(handler, 'postMessage', { configurable: true, value: (m) => {
        const big = typeof m === 'string' ? m.startsWith('{"cmd":"commit_annotated_image"')
                                          : m && m.cmd === 'commit_annotated_image';
        if (big) t.post = performance.timeOrigin + performance.now();
        const p = post(m);
        if (big) p.then(() => { t.reply = performance.timeOrigin + performance.now(); });
        return p;
      }});
    }
    return true;)";
  std::vector<Round> rounds;
  double peak_mb = idle_mb;
  for (int i = 0; i < kRounds; ++i) {
    invoke("open_annotate_window", {{"id", source}});
    const bool ready = pump(
        [&] {
          return eval("annotate",
                      "const b = document.querySelector('[aria-label=\"Copy annotated image\"]');"
                      "return !!b && !b.disabled") == true;
        },
        30s);
    if (!ready) return std::fprintf(stderr, "the editor never loaded the screenshot\n"), 1;
    // Run every round, but the installed flag lets it wrap the functions once per page. Without
    // it, a page that outlives the round would get a wrapper around the wrapper.
    eval("annotate", instrument);
    // An arrow in another place each round, drawn with the mouse.
    auto* window = shell.window("annotate");
    const auto pos = *window->outer_position();
    const auto size = *window->outer_size();
    // Round 0 starts 200 pixels left of and 100 above the window's centre; round 9 starts 70 right
    // of and 10 above it.
    const int x = pos.x + static_cast<int>(size.width) / 2 - 200 + i * 30;
    const int y = pos.y + static_cast<int>(size.height) / 2 - 100 + i * 10;
    desktop_test::run({"xdotool", "key", "a"});
    desktop_test::run(
        {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
    // Five moves with the button held make a drag that ends 200 pixels right and 125 down from
    // where it began.
    for (int step = 1; step <= 5; ++step) {
      desktop_test::run(
          {"xdotool", "mousemove", std::to_string(x + step * 40), std::to_string(y + step * 25)});
    }
    desktop_test::run({"xdotool", "mouseup", "1"});
    pump([] { return false; }, 200ms);

    // Cleared only now, after the drawing, so that nothing from the round before is left in the
    // stamps.
    current = Round{};
    const std::size_t before = exports;
    // The copy key, as the page receives it; again when the editor was still
    // taking the reopened source in.
    bool exported = false;
    // Up to five presses with 8 s each. Each press overwrites the page's key stamp, so a round is
    // timed from the latest press and not from one the editor ignored.
    for (int attempt = 0; attempt < 5 && !exported; ++attempt) {
      eval("annotate",
           "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'c', code: 'KeyC', ctrlKey: "
           "true, bubbles: true, cancelable: true})); return true;");
      // The handler counts the message whatever the command answered, so the window must also have
      // closed before the export is taken as done.
      exported = pump([&] { return exports > before && !shell.is_mapped("annotate"); }, 8s);
    }
    if (!exported) return std::fprintf(stderr, "round %d: the export never arrived\n", i), 1;
    // The page gets its answer after the handler has returned, so reply may still be unset when
    // the window is already gone.
    pump(
        [&] {
          return eval("annotate", "return !!(window.__bench && window.__bench.reply)") == true;
        },
        10s);
    // The stamps are copied first and reply is zeroed after that. Left in place, it would end the
    // next round's wait at once if the page is kept.
    const Json t =
        eval("annotate", "const t = window.__bench; const o = {...t}; t.reply = 0; return o;");
    current.key = t.value("key", 0.0);
    current.render_start = t.value("render_start", 0.0);
    current.data_url_end = t.value("data_url_end", 0.0);
    current.atob_end = t.value("atob_end", 0.0);
    current.post = t.value("post", 0.0);
    current.reply = t.value("reply", 0.0);
    rounds.push_back(current);
  }
  pump([] { return false; }, 5s);
  const double after_mb = rss_mb(self);
  const double after_main_mb = rss_mb(self, "VmRSS:", false);
  // Each process reached its peak at its own time, so this sum can be higher than what was ever
  // resident at one moment.
  peak_mb = rss_mb(self, "VmHWM:");

  // Takes the median of one difference over all rounds. Each line has its own median, perhaps from
  // another round, so the parts needn't add up to the total.
  auto column = [&](auto field) {
    std::vector<double> out;
    for (const auto& r : rounds) out.push_back(field(r));
    return median(out);
  };
  std::printf("annotate export of a 3840x2160 screenshot (%zu KB PNG), median of %d rounds\n",
              png.size() / 1024, kRounds);
  std::printf("  key to row stored and clipboard written  %7.1f ms\n",
              column([](const Round& r) { return r.handler_out - r.key; }));
  // render_start is stamped on entry to toDataURL, so it closes the stage rendering and opens the
  // encoding.
  std::printf("    page: stage rendering                  %7.1f ms\n",
              column([](const Round& r) { return r.render_start - r.key; }));
  std::printf("    page: PNG data URL (encode + base64)   %7.1f ms\n",
              column([](const Round& r) { return r.data_url_end - r.render_start; }));
  std::printf("    page: base64 decode, numbers, JSON text%7.1f ms\n",
              column([](const Round& r) { return r.post - r.data_url_end; }));
  std::printf("      of it atob                           %7.1f ms\n",
              column([](const Round& r) { return r.atob_end - r.data_url_end; }));
  // The one step that starts on the page's clock and ends on this process's clock.
  std::printf("    bridge: message to command             %7.1f ms\n",
              column([](const Round& r) { return r.handler_in - r.post; }));
  std::printf("    command: commit_annotated_image        %7.1f ms\n",
              column([](const Round& r) { return r.handler_out - r.handler_in; }));
  std::printf("  answer back in the page                  %7.1f ms\n",
              column([](const Round& r) { return r.reply - r.handler_out; }));

  // The command's own steps on the bytes the page sent last.
  const auto& bytes = received.back();
  // An empty array holds the place of the bytes. Cutting the last four characters, []}}, and
  // adding the number text with the two braces gives the full message, which works only while
  // pngBytes is the last key dumped.
  const std::string message = Json{{"cmd", "commit_annotated_image"},
                                   {"args", {{"sourceId", source}, {"pngBytes", Json::array()}}}}
                                  .dump();
  // Every byte becomes a decimal number with a comma, up to four characters, so the text is much
  // larger than the PNG.
  std::string text = Json(std::vector<int>(bytes.begin(), bytes.end())).dump();
  const std::string full = message.substr(0, message.size() - 4) + text + "}}";
  std::vector<double> parse_fast, parse_plain, decode, encode, thumb, tiff;
  for (int i = 0; i < 5; ++i) {
    // The result is also destroyed inside the timed step, so freeing it is part of the figure, as
    // it is for the plain parser.
    parse_fast.push_back(time_ms([&] { (void)shell::parse_message(full); }));
    parse_plain.push_back(
        time_ms([&] { [[maybe_unused]] const Json parsed = Json::parse(full, nullptr, false); }));
    imaging::RgbaImage pixels;
    // Decoding has to come first: the encode, thumbnail and TIFF steps all work on the pixels it
    // leaves here.
    decode.push_back(time_ms([&] { pixels = *imaging::decode_png(bytes); }));
    encode.push_back(time_ms([&] { (void)imaging::encode_png(pixels); }));
    thumb.push_back(time_ms([&] {
      auto [tw, th] = clipboard::thumbnail_size(pixels.width, pixels.height);
      (void)imaging::encode_webp_lossless(*imaging::resize_triangle(pixels, tw, th));
    }));
    tiff.push_back(time_ms([&] { (void)imaging::encode_tiff(pixels); }));
  }
  std::printf("  in the command, measured apart on the last export (%zu KB, %zu MB as text):\n",
              bytes.size() / 1024, full.size() >> 20);
  std::printf("    JSON message, byte-array reader        %7.1f ms\n", median(parse_fast));
  std::printf("    JSON message, plain JSON parser        %7.1f ms\n", median(parse_plain));
  std::printf("    PNG decode                             %7.1f ms\n", median(decode));
  std::printf("    PNG encode (normalised)                %7.1f ms\n", median(encode));
  std::printf("    beside it: WebP thumbnail              %7.1f ms\n", median(thumb));
  std::printf("    beside it: TIFF form for the clipboard %7.1f ms\n", median(tiff));
  std::printf(
      "  memory of the program and its web processes: idle %.0f MB, peak (sum of each process's) "
      "%.0f MB, "
      "5 s after %.0f MB\n",
      idle_mb, peak_mb, after_mb);
  std::printf("    of it the program's own process: idle %.0f MB, 5 s after %.0f MB\n",
              idle_main_mb, after_main_mb);
  // On return, received, exports and current would be destroyed before app, though the handler
  // refers to them. Resetting it here shuts the application down while they and the shell still
  // exist.
  app.reset();
  return 0;
}
