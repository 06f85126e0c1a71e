/*
 * Checks what the recovery code leaves behind: the text log on disk and the notice handed to the
 * user interface. The log tests write through a LocalLogger in a fresh temporary folder and then
 * read the files back raw, so they pin down the exact text, the permission bits, the rotation and
 * the error values. The notice test turns a DatabaseRecovery into a RecoveryNotice, compares its
 * JSON byte for byte and then passes it through a RecoveryNoticeState. Tests share no state, since
 * each makes its own folder and logger.
 */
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

// Reads raw bytes, so line ends reach the comparisons unchanged. A file that cannot be opened
// gives an empty string, which then fails the caller's comparison.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& path) {
  // Zeroed first because the result of stat is not checked: a missing path gives 0, which matches
  // none of the expected modes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits, leaving only the permissions, so a folder and a file
  // compare in the same way.
  return st.st_mode & 0777;
}

TEST(LocalLog, ASettingsRecoveryIsAWarningWithTheMovedPath) {
  testing::TempDir dir;
  const LocalLogger log(local_log_path(dir.path()));
  ASSERT_TRUE(log.append_config_recovery(dir.path() / "config.corrupt.7.json"));
  const std::string text = read_all(log.path());
  // regex_match must cover the whole text and the dot does not match a newline, so this also
  // proves that exactly one line was written.
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(R"(\d+ \[WARN\] config file could not be parsed and was replaced by defaults; )"
                 R"(quarantined_path=.*/config\.corrupt\.7\.json\n)")))
      << text;
}

TEST(LocalLog, AFullLogMovesToItsPreviousFileAndLinesKeepTheirForm) {
  testing::TempDir dir;
  const LocalLogger log(local_log_path(dir.path()));
  const std::string filler(200, 'x');
  // The division counts the filler alone. With stamp, level and message a line takes about 270
  // bytes, so the log fills up more than once and the earliest lines are gone by the end.
  const std::uint64_t lines = LocalLogger::kRotateBytes / 200 * 3;  // about three logs' worth
  for (std::uint64_t i = 0; i < lines; ++i) {
    ASSERT_TRUE(log.append_clipboard_capture_failure(std::to_string(i) + " " + filler));
  }
  EXPECT_EQ(log.previous_path(), dir.path() / "logs" / "tavik.log.1");
  ASSERT_TRUE(fs::exists(log.previous_path()));
  EXPECT_EQ(mode_of(log.previous_path()), 0600u);
  const auto current = fs::file_size(log.path());
  const auto previous = fs::file_size(log.previous_path());
  // A log may pass the limit by the line that fills it, never by more. The 300 bytes leave room
  // for one line of about 270.
  EXPECT_LE(current, LocalLogger::kRotateBytes + 300);
  // The lower bound shows that a log is moved only once it is full, not ahead of the line that
  // would fill it.
  EXPECT_GE(previous, LocalLogger::kRotateBytes);
  EXPECT_LE(previous, LocalLogger::kRotateBytes + 300);
  // Nothing else in the folder: one previous file only.
  EXPECT_EQ(std::distance(fs::directory_iterator(log.path().parent_path()), {}), 2);
  // The last line is in the current log, every line whole and in order.
  const std::regex form(R"(\d+ \[ERROR\] clipboard capture failed without crashing; (\d+) x+)");
  // Older file first, then the current one, so the numbers must run on across the boundary. A line
  // lost or doubled by the move would break the sequence.
  std::uint64_t expected_next = 0;
  bool first = true;
  for (const fs::path& file : {log.previous_path(), log.path()}) {
    std::istringstream in(read_all(file));
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, form)) << line.substr(0, 80);
      const auto n = std::stoull(match[1]);
      // The first line kept has no known number, because earlier logs were overwritten. Each later
      // one must be its predecessor plus one.
      if (!first) {
        EXPECT_EQ(n, expected_next);
      }
      first = false;
      expected_next = n + 1;
    }
  }
  // The last number read is lines - 1, so the final append reached the current log.
  EXPECT_EQ(expected_next, lines);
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
  // The message holds a newline, which goes to the file as it is. This one append therefore makes
  // two lines in the log, and the second has no stamp or level.
  ASSERT_TRUE(log.append(LogLevel::Error, "failed to open\nsecond line"));
  EXPECT_EQ(mode_of(dir.path() / "logs"), 0700u);
  EXPECT_EQ(mode_of(log.path()), 0600u);

  const std::string d = dir.path().string();
  // In the order of the appends above, each without its stamp. The leading space belongs to the
  // text, since the line is cut just before it.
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
  // Taken after all the appends, so no stamp can be later than this.
  const uint64_t now = now_unsigned_millis();
  for (size_t i = 0; i < std::size(expected); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << i;
    // Entry 5 is the tail of the two-line message, so there is no stamp to cut off and the whole
    // line is compared.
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
  // Nothing may follow the expected lines, so no event writes more than it should.
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(LocalLog, AnUncreatableDirectoryIsAnErrorValue) {
  testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so a plain file named logs is in
  // place before the logger tries to make a folder there.
  std::ofstream(dir.path() / "logs") << "a file in the way";
  const LocalLogger log(local_log_path(dir.path()));
  auto appended = log.append_paste_failure("x");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error().kind, LocalLogError::Kind::CreateLogDirectory);
  // rfind with position 0 tests for a prefix. The system's own reason follows the colon and is
  // left open.
  EXPECT_EQ(appended.error().message().rfind(
                "failed to create log directory " + (dir.path() / "logs").string() + ": ", 0),
            0u);

  // The same logger is used again with the folder now present, so this failure comes from opening
  // the file and must carry the other message.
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
    // The thread number is copied because the loop changes it while threads run. The log and the
    // body are shared by reference and outlive the threads through the join below.
    threads.emplace_back([&, t] {
      // The result is dropped here; a failed append shows up later as a missing line in the count.
      for (int i = 0; i < 50; ++i) (void)log.append(LogLevel::Error, std::to_string(t) + body);
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read_all(log.path()));
  std::string line;
  int count = 0;
  // One digit and exactly 3000 letters: two lines mixed together would break the length or put a
  // digit in the middle.
  const std::regex whole(R"(\d+ \[ERROR\] [0-3]x{3000})");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, whole));
    ++count;
  }
  // Four threads with 50 lines each. Only the current log is read, so the roughly 605,000 bytes
  // (200 lines of 3024) must fit below kRotateBytes, or lines would move to the previous file.
  EXPECT_EQ(count, 200);
}

TEST(RecoveryNotice, CarriesTheFixedMessageAndThePathsInOrder) {
  // The lone byte 0xff is not valid UTF-8. A path may hold it but JSON may not, so it comes out as
  // the replacement character U+FFFD, the bytes EF BF BD below.
  const store::DatabaseRecovery recovery{{"/d/app.db.corrupt.1", "/d/bad\xff.corrupt.1"}};
  const RecoveryNotice notice = recovery_notice_from(recovery);
  EXPECT_EQ(notice.message.size(), 89u);
  EXPECT_EQ(to_json(notice).dump(),
            "{\"kind\":\"database_recovered\",\"message\":\"Clipboard database was corrupt, so "
            "tavik moved it aside and created a new empty database.\",\"quarantinedPaths\":[\"/d/"
            "app.db.corrupt.1\",\"/d/bad\xEF\xBF\xBD.corrupt.1\"]}");

  RecoveryNoticeState state;
  // An unset state answers nullopt, and asking twice shows that the first read does not change
  // that.
  EXPECT_EQ(state.get(), std::nullopt);
  EXPECT_EQ(state.get(), std::nullopt);
  state.set(notice);
  EXPECT_EQ(state.get(), notice);
  EXPECT_EQ(state.get(), notice);  // reading never clears it
}

}  // namespace
}  // namespace tavik::recovery
