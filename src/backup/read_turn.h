#pragma once
// One backup read at a time. The preview, the restore as a scenario, the checks of the restores
// and of an upload, and the scheduled backup each make copies of a whole database, so they take
// turns: a route that finds the turn taken is answered at once (409 "error.backup.busy"); the
// backup loop waits for it. Before a copy, the free space of the directories it goes to is
// checked for the copies a read makes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace korvanta::http {
class Response;
}

namespace korvanta::backup {

inline constexpr std::string_view kBusyKey = "error.backup.busy";
inline constexpr std::string_view kBusyText =
    "Er loopt al een andere backup-bewerking; probeer het straks opnieuw";
// What a read leaves free beyond its copies, on each file system it writes to.
inline constexpr std::uint64_t kSpaceMargin = std::uint64_t{64} << 20;

// The turn, held until dropped.
class ReadTurn {
 public:
  ReadTurn(ReadTurn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ReadTurn& operator=(ReadTurn&&) = delete;
  ReadTurn(const ReadTurn&) = delete;
  ~ReadTurn();

 private:
  friend std::optional<ReadTurn> try_read_turn();
  friend std::optional<ReadTurn> wait_read_turn(std::chrono::milliseconds limit);
  ReadTurn() = default;
  bool held_ = true;
};

// The turn, or nothing while another read holds it.
std::optional<ReadTurn> try_read_turn();
// The turn once it is free, waiting at most `limit`.
std::optional<ReadTurn> wait_read_turn(std::chrono::milliseconds limit);

// 409 with kBusyKey, in the shape of every error answer.
http::Response busy_answer();

// Whether each directory's file system has room for what goes there (directories on one file
// system add up) plus kSpaceMargin. Refusal: Validation
// "error.backup.insufficient_space|needed_mb={}&free_mb={}"; a directory whose file system
// cannot be asked: Storage "free space: {}".
core::Status check_free_space(std::span<const std::pair<std::string, std::uint64_t>> needs);

// The room a read of a backup of `bytes` needs: its unpacked copy in `copy_directory` and the
// check's copy of that in the temporary directory.
core::Status check_room_for_read(std::uint64_t bytes, const std::string& copy_directory);

}  // namespace korvanta::backup
