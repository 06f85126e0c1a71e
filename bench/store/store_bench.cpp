// Fills a store in a temporary directory with N text items and measures the
// history search (a miss, a common word, the empty query), an upsert and the
// retention plan. The same search statement is then run by the sqlite3 shell
// on the same file, and the store's time over the shell's is printed.
//
//   tavik_store_bench [--sizes=1000,10000,100000] [google benchmark flags]

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using tavik::store::Store;

constexpr std::string_view kCommonWord = "invoice";
constexpr std::string_view kMissWord = "zqxjv";
constexpr uint32_t kLimit = 100;

// Words without the letters of the miss word, so that it never matches.
std::vector<std::string> make_vocabulary(std::mt19937& rng) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "bo",
                                    "di", "fu", "ga", "ho", "pe", "wi", "ya", "co"};
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    const int parts = 1 + static_cast<int>(rng() % 4);
    for (int p = 0; p < parts; ++p) word += syllables[rng() % std::size(syllables)];
    words.push_back(word);
  }
  return words;
}

// 80% under 200 bytes, 19% from 1 to 20 KB, 1% 100 KB; about one in ten
// items holds the common word.
std::string make_text(size_t index, std::mt19937& rng, const std::vector<std::string>& words) {
  size_t target;
  const size_t bucket = index % 100;
  if (bucket == 0) {
    target = 100 * 1024;
  } else if (bucket < 20) {
    target = 1024 + rng() % (19 * 1024);
  } else {
    target = 20 + rng() % 170;
  }
  std::string text = "item " + std::to_string(index);
  if (rng() % 10 == 0) text += " " + std::string(kCommonWord);
  while (text.size() < target) {
    text += ' ';
    text += words[rng() % words.size()];
    if (rng() % 12 == 0) text += rng() % 2 ? ".\n" : ",";
  }
  text.resize(std::min(text.size(), target > 190 ? target : size_t{199}));
  return text;
}

struct Fixture {
  fs::path dir;
  std::optional<Store> store;
  size_t size = 0;
};

std::unique_ptr<Fixture> fill(size_t n) {
  auto fixture = std::make_unique<Fixture>();
  std::string pattern = (fs::temp_directory_path() / "tavik-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  fixture->dir = pattern;
  fixture->size = n;
  auto opened = Store::open_with_recovery(tavik::store::data_paths_in(fixture->dir / "data"));
  if (!opened) {
    std::cerr << opened.error().message() << "\n";
    std::abort();
  }
  fixture->store.emplace(std::move(opened->store));
  Store& store = *fixture->store;
  std::mt19937 rng(1234);
  const auto words = make_vocabulary(rng);
  (void)store.connection().execute_batch("BEGIN");
  for (size_t i = 0; i < n; ++i) {
    auto done = store.upsert_clipboard_text(
        {.text = make_text(i, rng, words), .captured_at = static_cast<int64_t>(i)});
    if (!done) {
      std::cerr << done.error().message() << "\n";
      std::abort();
    }
  }
  (void)store.connection().execute_batch("COMMIT");
  (void)store.connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
  return fixture;
}

struct Query {
  const char* name;
  std::string_view text;
};
constexpr Query kQueries[] = {{"miss", kMissWord}, {"common", kCommonWord}, {"empty", ""}};

// Keeps the mean CPU time per iteration of every run, in nanoseconds. CPU
// time rather than wall time, so that a busy machine skews neither side.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.run_type != Run::RT_Iteration) continue;
      const double ns =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      times[run.benchmark_name()] = ns;
    }
    ConsoleReporter::ReportRuns(reports);
  }
  std::map<std::string, double> times;
};

// The search statement as the store runs it, with its parameters set
// through the shell's parameter table.
std::string shell_script(std::string_view query, int repeats, bool baseline) {
  std::ostringstream script;
  script << ".output /dev/null\n.parameter init\n";
  script << ".parameter set ?1 " << (query.empty() ? 1 : 0) << "\n";
  script << ".parameter set ?2 '%" << query << "%'\n";
  script << ".parameter set ?3 " << kLimit << "\n";
  script << ".parameter set ?4 NULL\n";
  const char* statement =
      "SELECT id, kind, text_content, html_content, rtf_content, search_text, image_path, "
      "thumbnail_path, width, height, byte_size, content_hash, source_app, created_at, "
      "last_used_at, used_count, is_pinned FROM clipboard_items WHERE (?1 = 1 OR search_text "
      "LIKE ?2 ESCAPE '\\') AND (?4 IS NULL OR kind = ?4) ORDER BY is_pinned DESC, last_used_at "
      "DESC LIMIT ?3;\n";
  for (int i = 0; i < repeats; ++i) script << (baseline ? "SELECT 1;\n" : statement);
  return script.str();
}

// The CPU time (user + system) that running the script took the shell.
double run_shell_seconds(const fs::path& db, const fs::path& script) {
  const std::string command = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "'";
  auto children_cpu = [] {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double start = children_cpu();
  if (std::system(command.c_str()) != 0) std::cerr << "sqlite3 failed: " << command << "\n";
  return children_cpu() - start;
}

// The shell's CPU time per statement: the script with the statement minus the
// same script with a trivial one, best of three.
double shell_ns_per_query(const Fixture& f, std::string_view query, int repeats) {
  const fs::path with = f.dir / "query.sql";
  const fs::path base = f.dir / "baseline.sql";
  std::ofstream(with) << shell_script(query, repeats, false);
  std::ofstream(base) << shell_script(query, repeats, true);
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double t = run_shell_seconds(f.store->paths().database_path, with) -
                     run_shell_seconds(f.store->paths().database_path, base);
    best = std::min(best, t);
  }
  return best / repeats * 1e9;
}

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The store's CPU time per search, measured by hand after a warm-up.
double search_cpu_ns(Fixture& f, std::string_view query, int repeats) {
  for (int i = 0; i < 5; ++i) (void)f.store->search_history(query, std::nullopt, kLimit);
  const double start = thread_cpu_seconds();
  for (int i = 0; i < repeats; ++i) {
    auto found = f.store->search_history(query, std::nullopt, kLimit);
    benchmark::DoNotOptimize(found);
  }
  return (thread_cpu_seconds() - start) / repeats * 1e9;
}

std::vector<size_t> parse_sizes(int& argc, char** argv) {
  std::vector<size_t> sizes = {1000, 10000, 100000};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--sizes=", 0) != 0) continue;
    sizes.clear();
    std::stringstream list(arg.substr(8));
    for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoul(item));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = parse_sizes(argc, argv);
  benchmark::Initialize(&argc, argv);

  std::vector<std::unique_ptr<Fixture>> fixtures;
  for (size_t n : sizes) {
    const auto start = std::chrono::steady_clock::now();
    fixtures.push_back(fill(n));
    std::cerr << "filled N=" << n << " in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s (" << fs::file_size(fixtures.back()->store->paths().database_path) / 1e6
              << " MB)\n";
  }
  for (auto& fixture : fixtures) {
    Fixture* f = fixture.get();
    const std::string n = std::to_string(f->size);
    for (const Query& q : kQueries) {
      benchmark::RegisterBenchmark(("search_items/" + std::string(q.name) + "/" + n).c_str(),
                                   [f, q](benchmark::State& state) {
                                     for (auto _ : state) {
                                       auto found =
                                           f->store->search_history(q.text, std::nullopt, kLimit);
                                       benchmark::DoNotOptimize(found);
                                     }
                                   })
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("upsert/" + n).c_str(), [f](benchmark::State& state) {
      int64_t i = 0;
      for (auto _ : state) {
        auto done =
            f->store->upsert_clipboard_text({.text = "fresh copy " + std::to_string(i),
                                             .captured_at = static_cast<int64_t>(f->size) + i});
        benchmark::DoNotOptimize(done);
        ++i;
      }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("retention_plan/" + n).c_str(), [f](benchmark::State& state) {
      const tavik::retention::RetentionLimits limits{1000, 300, 1ull << 30, 30};
      for (auto _ : state) {
        auto plan = f->store->preview_retention(limits, static_cast<int64_t>(f->size) + 1);
        benchmark::DoNotOptimize(plan);
      }
    })->Unit(benchmark::kMicrosecond);
  }

  // A long-running program has its allocator warmed up by earlier searches;
  // give every measured search the same start.
  for (auto& fixture : fixtures) {
    for (const Query& q : kQueries) {
      for (int i = 0; i < 20; ++i)
        (void)fixture->store->search_history(q.text, std::nullopt, kLimit);
    }
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nCPU time per search, the store against the sqlite3 shell on the same file\n");
  std::printf("%-8s %-7s %12s %14s %12s %8s %10s\n", "N", "query", "store (us)", "kept heap (us)",
              "sqlite3 (us)", "ratio", "kept ratio");
  // "kept heap": the same search with the allocator keeping freed memory
  // instead of handing it back to the kernel after every call; a search
  // that returns large rows otherwise pays page faults for them each time.
  struct Row {
    std::string n;
    const Query* q;
    double ours, shell;
    Fixture* f;
  };
  std::vector<Row> rows;
  for (auto& fixture : fixtures) {
    const std::string n = std::to_string(fixture->size);
    for (const Query& q : kQueries) {
      const auto found = reporter.times.find("search_items/" + std::string(q.name) + "/" + n);
      if (found == reporter.times.end()) continue;
      const double ours = found->second;
      const int repeats = static_cast<int>(std::clamp(0.4e9 / ours, 5.0, 4000.0));
      rows.push_back({n, &q, ours, shell_ns_per_query(*fixture, q.text, repeats), fixture.get()});
    }
  }
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  for (const Row& row : rows) {
    const int repeats = static_cast<int>(std::clamp(0.4e9 / row.ours, 5.0, 4000.0));
    const double kept = search_cpu_ns(*row.f, row.q->text, repeats);
    std::printf("%-8s %-7s %12.1f %14.1f %12.1f %8.2f %10.2f\n", row.n.c_str(), row.q->name,
                row.ours / 1e3, kept / 1e3, row.shell / 1e3, row.ours / row.shell,
                kept / row.shell);
  }

  for (auto& fixture : fixtures) {
    fixture->store.reset();
    std::error_code ec;
    fs::remove_all(fixture->dir, ec);
  }
  benchmark::Shutdown();
  return 0;
}
