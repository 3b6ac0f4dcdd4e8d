#pragma once
// The process's time zone set for a test and put back as it was when the test is done, so that
// the local date the code reads is the test's, whatever zone the machine runs in.
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace korvanta::testing {

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace korvanta::testing
