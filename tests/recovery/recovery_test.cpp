#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <thread>

#include "common/time.h"
#include "recovery/local_log.h"
#include "recovery/recovery_notice.h"
#include "store/store_fixture.h"

namespace tavik::recovery {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(LocalLog, CreatesPrivateFilesAndWritesOneLinePerEvent) {
  testing::TempDir dir;
  const LocalLogger log(local_log_path(dir.path()));
  EXPECT_EQ(log.path(), dir.path() / "logs" / "tavik.log");

  const store::DatabaseRecovery recovery{
      {dir.path() / "app.db.corrupt.5", dir.path() / "app.db-wal.corrupt.5"}};
  ASSERT_TRUE(log.append_database_recovery(recovery));
  ASSERT_TRUE(log.append_clipboard_capture_failure("reader gone"));
  ASSERT_TRUE(log.append_image_save_failure("disk full"));
  ASSERT_TRUE(log.append_paste_failure("no target"));
  ASSERT_TRUE(log.append(LogLevel::Error, "failed to open\nsecond line"));
  EXPECT_EQ(mode_of(dir.path() / "logs"), 0700u);
  EXPECT_EQ(mode_of(log.path()), 0600u);

  const std::string d = dir.path().string();
  const std::string expected[] = {
      " [WARN] database recovered after corruption; quarantined_paths=[" + d +
          "/app.db.corrupt.5, " + d + "/app.db-wal.corrupt.5]",
      " [ERROR] clipboard capture failed without crashing; reader gone",
      " [ERROR] image save failed without crashing; disk full",
      " [ERROR] paste failed; clipboard content was kept when available; no target",
      " [ERROR] failed to open",
      "second line",
  };
  std::istringstream lines(read_all(log.path()));
  std::string line;
  const uint64_t now = now_unsigned_millis();
  for (size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << i;
    if (i == 5) {
      EXPECT_EQ(line, expected[i]);
      continue;
    }
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const uint64_t stamp = std::stoull(line.substr(0, space));
    EXPECT_LE(stamp, now);
    EXPECT_GT(stamp, now - 60'000);
    EXPECT_EQ(line.substr(space), expected[i]);
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(LocalLog, AnUncreatableDirectoryIsAnErrorValue) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "logs") << "a file in the way";
  const LocalLogger log(local_log_path(dir.path()));
  auto appended = log.append_paste_failure("x");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().kind, LocalLogError::Kind::CreateLogDirectory);
  EXPECT_EQ(appended.error().message().rfind(
                "failed to create log directory " + (dir.path() / "logs").string() + ": ", 0),
            0u);

  fs::remove(dir.path() / "logs");
  fs::create_directories(dir.path() / "logs" / "tavik.log");  // a directory in place of the file
  appended = log.append(LogLevel::Error, "x");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().message().rfind(
                "failed to append local log " + log.path().string() + ": ", 0),
            0u);
}

TEST(LocalLog, LinesFromSeveralThreadsStayWhole) {
  testing::TempDir dir;
  const LocalLogger log(local_log_path(dir.path()));
  const std::string body(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) (void)log.append(LogLevel::Error, std::to_string(t) + body);
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read_all(log.path()));
  std::string line;
  int count = 0;
  const std::regex whole(R"(\d+ \[ERROR\] [0-3]x{3000})");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, whole));
    ++count;
  }
  EXPECT_EQ(count, 200);
}

TEST(RecoveryNotice, CarriesTheFixedMessageAndThePathsInOrder) {
  const store::DatabaseRecovery recovery{{"/d/app.db.corrupt.1", "/d/bad\xff.corrupt.1"}};
  const RecoveryNotice notice = recovery_notice_from(recovery);
  EXPECT_EQ(notice.message.size(), 89u);
  EXPECT_EQ(to_json(notice).dump(),
            "{\"kind\":\"database_recovered\",\"message\":\"Clipboard database was corrupt, so "
            "tavik moved it aside and created a new empty database.\",\"quarantinedPaths\":[\"/d/"
            "app.db.corrupt.1\",\"/d/bad\xEF\xBF\xBD.corrupt.1\"]}");

  RecoveryNoticeState state;
  EXPECT_EQ(state.get(), std::nullopt);
  EXPECT_EQ(state.get(), std::nullopt);
  state.set(notice);
  EXPECT_EQ(state.get(), notice);
  EXPECT_EQ(state.get(), notice);  // reading never clears it
}

}  // namespace
}  // namespace tavik::recovery
