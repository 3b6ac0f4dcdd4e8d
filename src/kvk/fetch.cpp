/*
 * Sends one GET through libcurl and returns the status and body, or an error text. The body
 * gathers in a Sink local to fetch(), filled by on_data() during the transfer. An HTTP error
 * status is still a Reply, so callers must look at status themselves. The shared time limit is
 * only stored here; fetch() uses the timeout it is passed.
 */
#include "kvk/fetch.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace korvanta::kvk {

namespace {

// A register answer is a few kilobytes; anything near this is not one.
constexpr std::size_t kMaxBody = 1024 * 1024;

std::atomic<std::int64_t> g_time_limit_ms{15'000};

struct Sink {
  std::string body;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t len = size * n;
  // A body of exactly kMaxBody still passes. The check comes before the append, so no more than
  // that is ever held.
  if (sink->body.size() + len > kMaxBody) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, len);
  return len;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::chrono::milliseconds time_limit() { return std::chrono::milliseconds(g_time_limit_ms.load()); }
void set_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms.store(limit.count()); }

std::expected<Reply, std::string> fetch(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
    std::chrono::milliseconds timeout) {
  // A static local is initialised once, even with concurrent first calls. A failure is kept, so
  // each later call fails as well.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::unexpected(std::string("HTTP client could not be initialised"));
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("HTTP client could not be built"));

  std::unique_ptr<curl_slist, SlistFree> list;
  for (const auto& [name, value] : headers) {
    // A header value with a line break would add headers of its own.
    if (value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected("invalid value of header " + name);
    curl_slist* next = curl_slist_append(list.get(), (name + ": " + value).c_str());
    if (!next) return std::unexpected(std::string("out of memory"));
    // Appending to a list returns its same head, so ownership is let go first; reset() alone would
    // free the list it is about to hold.
    list.release();
    list.reset(next);
  }

  Sink sink;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "korvanta");

  CURLcode rc = curl_easy_perform(c);
  // Tested before rc, because the aborted transfer also leaves a write error there, whose text
  // would hide the reason.
  if (sink.too_large) return std::unexpected(std::string("answer larger than 1 MiB"));
  if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return Reply{status, std::move(sink.body)};
}

}  // namespace korvanta::kvk
