/*
 * Puts tests into states that are hard to reach otherwise: a database locked by another
 * connection, a write stalled on a FIFO, and a store freshly opened in an empty directory. Both
 * `release` methods are also called by the destructors, so each returns at once when its member is
 * already cleared.
 */
#include "store/store_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace tavik::testing {

HeldDatabase::HeldDatabase(const std::filesystem::path& database) {
  auto conn = store::Connection::open(database, SQLITE_OPEN_READWRITE);
  if (!conn) throw std::runtime_error("cannot open " + database.string());
  // IMMEDIATE takes the write lock now; a plain BEGIN would take it only at the first write.
  if (!conn->execute_batch("BEGIN IMMEDIATE")) {
    throw std::runtime_error("cannot hold " + database.string());
  }
  conn_.emplace(std::move(*conn));
}

void HeldDatabase::release() {
  if (!conn_) return;
  (void)conn_->execute_batch("COMMIT");
  conn_.reset();
}

StalledWrite::StalledWrite(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Open for reading at once, so that the writer's open does not wait.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
}

bool StalledWrite::writer_waiting(std::chrono::milliseconds within) {
  pollfd fd{fd_, POLLIN, 0};
  return ::poll(&fd, 1, static_cast<int>(within.count())) > 0 && (fd.revents & POLLIN);
}

// A read of 0 bytes means that no writer has the FIFO open: one that has finished if data came
// before, otherwise one that never came. A negative result, as when a writer is connected but has
// sent nothing yet, leads to a wait of up to 10 ms and another try. The deadline keeps a stuck
// writer from hanging the test.
void StalledWrite::release() {
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[65536];
  bool began = false;
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      began = true;
      continue;
    }
    if (n == 0 && began) break;  // the writer closed its end
    if (n == 0 && !writer_waiting(std::chrono::milliseconds(0))) break;  // no writer came
    pollfd fd{fd_, POLLIN, 0};
    ::poll(&fd, 1, 10);
  }
  ::close(fd_);
  fd_ = -1;
}

void StoreTest::SetUp() {
  auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_.path() / "data"));
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_FALSE(opened->recovery);
  store_.emplace(std::move(opened->store));
}

void StoreTest::exec(const std::string& sql) {
  auto done = store_->connection().execute_batch(sql);
  ASSERT_TRUE(done) << done.error().message;
}

int64_t StoreTest::query_int(const std::string& sql) {
  auto stmt = store_->connection().prepare(sql);
  EXPECT_TRUE(stmt);
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  auto value = stmt->integer(0);
  EXPECT_TRUE(value);
  return value ? *value : -1;
}

}  // namespace tavik::testing
