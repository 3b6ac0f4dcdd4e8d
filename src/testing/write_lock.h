#pragma once
// The write lock of a database file held from a connection of its own, as another process (a
// long import) would hold it, until released or until its time is up.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvanta::testing {

class WriteLockHolder {
 public:
  // Returns once the lock is held: a write of the server's still running is waited for (ten
  // seconds at most), and a lock that cannot be taken throws.
  WriteLockHolder(const std::filesystem::path& file, std::chrono::milliseconds at_most) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 10'000) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      throw std::runtime_error("write lock not taken on " + file.string());
    }
    holder_ = std::thread([this, at_most] {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, at_most, [this] { return released_; });
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    });
  }
  ~WriteLockHolder() { release(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

  // Frees the lock now (at once when its time is already up).
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    if (holder_.joinable()) holder_.join();
  }

 private:
  sqlite3* db_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::thread holder_;
};

}  // namespace korvanta::testing
