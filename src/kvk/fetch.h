#pragma once
// One GET to the KvK search API.
//
// TO BE REPLACED by the system's shared outbound HTTP client (net::HttpClient) once it is
// merged: this is the one place that speaks HTTP for the KvK lookup, kept to a single function
// so that the switch touches nothing else.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <expected>

namespace korvanta::kvk {

struct Reply {
  long status = 0;
  std::string body;
};

// Certificates are always verified; proxies come from the environment; the answer is capped
// (a larger one fails). The error text is the client's own ("Timeout was reached", …).
std::expected<Reply, std::string> fetch(const std::string& url,
                                        const std::vector<std::pair<std::string, std::string>>& headers,
                                        std::chrono::milliseconds timeout);

// The time limit of a lookup: 15 seconds; tests shorten it to reach a slow stand-in's limit
// quickly.
std::chrono::milliseconds time_limit();
void set_time_limit(std::chrono::milliseconds limit);

}  // namespace korvanta::kvk
