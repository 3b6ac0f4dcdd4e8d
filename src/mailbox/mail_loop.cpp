#include "mailbox/mail_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/log.h"
#include "db/settings_store.h"
#include "mailbox/poll.h"
#include "mailbox/poll_guard.h"
#include "mailbox/repository.h"
#include "mailbox/server_silence.h"

namespace korvanta::mailbox {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = MailLoop::Clock;

std::shared_ptr<spdlog::logger> loop_log() {
  return core::logger("korvanta::mailbox::mail_loop");
}

constexpr std::int64_t kShortestMinutes = 1, kLongestMinutes = 15;
constexpr seconds kLongestTurnWait{kLongestMinutes * 60};
// While a company's poll runs past its next time, the loop looks again this often.
constexpr milliseconds kRecheck{10'000};

std::string whole_seconds(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<seconds>(d).count());
}

}  // namespace

std::chrono::milliseconds pass_over_wait(milliseconds interval, unsigned slow_polls,
                                         milliseconds longest, double jitter) {
  milliseconds wait = std::min(interval, longest);
  for (unsigned i = 0; i < slow_polls && wait < longest; ++i) wait = std::min(wait * 2, longest);
  const auto spread = wait / 10;
  return wait - milliseconds(static_cast<std::int64_t>(
                    static_cast<double>(spread.count()) * std::clamp(jitter, 0.0, 1.0)));
}

struct MailLoop::State {
  struct Company {
    std::optional<Clock::time_point> started;  // the last poll this loop started
    unsigned slow_polls = 0;                   // in a row
    Clock::time_point passed_over_until{};
    std::uint64_t successes = 0;  // poll_successes when it was passed over
    bool running = false;         // queued or polling
  };

  // A poll on a thread of the loop: it counts against options.threads until it turns slow.
  struct Running {
    bool counted = true;  // under mutex
  };

  Options options;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Company, std::less<>> companies;  // under mutex
  std::deque<std::function<void(Running&)>> queue;        // under mutex
  // Under mutex: polls that count against options.threads, and polls whose server turned slow.
  std::size_t working = 0, quiet = 0;
  std::size_t idle = 0;  // under mutex: threads free for the next poll, or about to be
  bool stopping = false;  // under mutex
  // Under mutex: the threads by number; those that ended are joined by the next dispatch.
  std::map<std::uint64_t, std::thread> threads;
  std::vector<std::uint64_t> ended;
  std::uint64_t next_thread = 0;
  std::minstd_rand random{std::random_device{}()};  // under mutex

  explicit State(Options o) : options(std::move(o)) {
    options.threads = std::max<std::size_t>(options.threads, 1);
  }

  // Under mutex.
  bool may_start() const { return !queue.empty() && working < options.threads; }

  // Under mutex: sees that a free thread is there for each poll that may start now. A thread
  // that cannot be made is logged; the poll waits for the next thread that is free.
  void dispatch() {
    if (stopping) return;
    for (const std::uint64_t id : ended) {
      // It has left its work and gives the mutex up without taking it again.
      auto it = threads.find(id);
      if (it == threads.end()) continue;
      it->second.join();
      threads.erase(it);
    }
    ended.clear();
    const std::size_t places = working < options.threads ? options.threads - working : 0;
    const std::size_t wanted = std::min(queue.size(), places);
    for (; idle < wanted; ++idle) {
      const std::uint64_t id = next_thread;
      try {
        auto [place, fresh] = threads.try_emplace(id);
        try {
          place->second = options.start_thread([this, id] { work(id); });
        } catch (...) {
          threads.erase(place);
          throw;
        }
      } catch (const std::exception& e) {
        loop_log()->error("mailbox_loop: no thread for a poll: {}", e.what());
        break;
      }
      ++next_thread;
    }
    changed.notify_all();
  }

  // A thread of the loop; it counts as idle from its start.
  void work(std::uint64_t id) {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return stopping || may_start(); });
      --idle;
      if (stopping) break;
      auto job = std::move(queue.front());
      queue.pop_front();
      ++working;
      Running running;
      lock.unlock();
      try {
        job(running);
      } catch (const std::exception& e) {
        loop_log()->error("mailbox_loop: a poll failed: {}", e.what());
      } catch (...) {
        loop_log()->error("mailbox_loop: a poll failed");
      }
      lock.lock();
      // Put right however the poll ended: it counts in one of the two.
      --(running.counted ? working : quiet);
      // Enough threads wait already: this one ends rather than stay idle.
      const bool surplus = idle >= options.threads;
      if (!surplus) ++idle;
      dispatch();
      if (surplus) break;
    }
    ended.push_back(id);
    changed.notify_all();
  }

  // Under mutex.
  void submit(std::function<void(Running&)> job) {
    queue.push_back(std::move(job));
    dispatch();
  }

  // Told by a poll's waits, once: its server went silent or its command ran long. The poll
  // counts no more, and another thread may take the next poll.
  void slowed(Running& running) {
    std::lock_guard lock(mutex);
    if (!running.counted) return;
    running.counted = false;
    --working;
    ++quiet;
    dispatch();
  }

  // `interval` and `longest` are already divided by the loop's speed-up; the log names the
  // normal times, so `speedup` multiplies them back.
  void poll(Running& running, db::Pool pool, const master_key::Key& key,
            const std::string& company, milliseconds interval, milliseconds longest,
            unsigned speedup) {
    // Taken without waiting, as a request would: a poll-now of the company may be running.
    auto ticket = start_poll(company, 0);
    bool polled = false, timed_out = false;
    const auto started = Clock::now();  // the poll's own length is real time, whatever the seam
    if (!ticket) {
      loop_log()->info("mailbox_loop: company={} skipped: a poll is already running", company);
    } else {
      polled = true;
      SilenceWatch watch;
      watch.after = options.quiet_after;
      watch.command = options.slow_command;
      watch.slow = [this, &running] { slowed(running); };
      const WatchSilence watched(watch);
      try {
        auto outcome = poll_company_timed(pool, key, company);
        timed_out = outcome.timed_out;
        if (outcome.answer)
          loop_log()->info("mailbox_loop: company={} fetched={} saved={}", company,
                           outcome.answer->fetched.value_or(0), outcome.answer->saved.value_or(0));
        else
          loop_log()->warn("mailbox_loop: company={} poll failed: {}", company,
                           outcome.answer.error().text());
      } catch (const std::exception& e) {
        loop_log()->error("mailbox_loop: company={} poll failed: {}", company, e.what());
      }
    }
    const auto took = Clock::now() - started;

    std::lock_guard lock(mutex);
    Company& c = companies[company];
    c.running = false;
    if (!polled) return;
    const bool slow = timed_out || took > options.slow_limit;
    if (!slow) {
      c.slow_polls = 0;
      return;
    }
    ++c.slow_polls;
    c.successes = poll_successes(company);
    const double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const milliseconds wait = pass_over_wait(interval, c.slow_polls, longest, jitter);
    c.passed_over_until = options.now() + wait;
    const std::string why =
        timed_out ? std::string("its mail server let a time limit run out")
                  : "its poll took " + whole_seconds(took) + " s, more than the loop's " +
                        whole_seconds(options.slow_limit) + " s";
    loop_log()->warn("mailbox_loop: company={} passed over for {} s: {}", company,
                     whole_seconds(wait * speedup), why);
  }
};

MailLoop::MailLoop() : MailLoop(Options{}) {}

MailLoop::MailLoop(Options options) : state_(std::make_unique<State>(std::move(options))) {}

MailLoop::~MailLoop() {
  std::map<std::uint64_t, std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->queue.clear();
    threads.swap(state_->threads);
    state_->changed.notify_all();
  }
  for (auto& [id, t] : threads) t.join();
}

void MailLoop::finish() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] {
    return state_->queue.empty() && state_->working == 0 && state_->quiet == 0;
  });
}

std::chrono::seconds MailLoop::turn(db::Pool& pool, const master_key::Key& key,
                                    unsigned speedup) {
  speedup = std::max(speedup, 1u);
  State& s = *state_;
  const Clock::time_point now = s.options.now();
  auto companies = company_ids(pool);
  if (!companies) {
    const auto* e = companies.error().get_if<core::DomainError::Storage>();
    loop_log()->warn("mailbox_loop: failed to list companies: {}",
                     e ? e->text : companies.error().text());
    return kLongestTurnWait;
  }
  std::optional<Clock::time_point> next;
  auto earliest = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
  std::set<std::string, std::less<>> enabled;
  std::vector<std::function<void(State::Running&)>> first, after;  // the polls due now
  for (const auto& company : *companies) {
    // Exactly "true", and the company's own: the switch of company default is not borrowed.
    if (db::get_own_setting(pool, company, "mailbox_enabled", "false") != "true") continue;
    if (is_scenario(pool, company)) continue;
    const std::int64_t minutes =
        std::clamp(parse_interval(db::get_setting(pool, company, "mailbox_poll_interval_minutes",
                                                  "15")),
                   kShortestMinutes, kLongestMinutes);
    const milliseconds interval = milliseconds(minutes * 60'000) / speedup;
    enabled.insert(company);

    std::lock_guard lock(s.mutex);
    State::Company& c = s.companies[company];
    if (c.slow_polls > 0 && poll_successes(company) != c.successes) c.slow_polls = 0;
    Clock::time_point due = c.started ? *c.started + interval : now;
    if (c.slow_polls > 0) due = std::max(due, c.passed_over_until);
    if (c.running) {
      earliest(std::max(due, now + kRecheck / speedup));
      continue;
    }
    if (due > now) {
      earliest(due);
      continue;
    }
    c.running = true;
    c.started = now;
    (c.slow_polls > 0 ? after : first)
        .push_back([&s, handle = pool, key, company, interval,
                    longest = s.options.longest_wait / speedup, speedup](State::Running& running) {
          s.poll(running, handle, key, company, interval, longest, speedup);
        });
    earliest(now + interval);
  }
  {
    std::lock_guard lock(s.mutex);
    // Those whose server answered last time first: one that was slow may well be again.
    for (auto* jobs : {&first, &after})
      for (auto& job : *jobs) s.submit(std::move(job));
    // Polls queued before whose thread could not be made get another try.
    s.dispatch();
    std::erase_if(s.companies, [&](const auto& entry) {
      return !entry.second.running && !enabled.contains(entry.first);
    });
  }
  if (!next) return kLongestTurnWait;
  const auto left = std::max(*next - now, Clock::duration::zero());
  return std::clamp(std::chrono::ceil<seconds>(left * speedup), seconds(1), kLongestTurnWait);
}

}  // namespace korvanta::mailbox
