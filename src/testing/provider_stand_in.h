#pragma once
// Test side of the provider stand-ins (tests/tools/provider_stand_in.py documents the protocol):
// starts a stand-in script and drives its control paths. Header-only; test binaries only.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "testing/stand_in.h"

namespace korvanta::testing {

class ProviderStandIn {
 public:
  // `script`: a file below tests/tools, e.g. "mollie_stand_in.py".
  explicit ProviderStandIn(const std::string& script) : stand_in_(script) {}

  std::string url() const { return stand_in_.url(); }

  // Merges the object into the stand-in's provider state.
  void set_state(const nlohmann::ordered_json& state) const { post("/__state", state); }
  nlohmann::ordered_json state() const { return get("/__state"); }
  // Adds scripted answers (a list of script objects).
  void script(const nlohmann::ordered_json& scripts) const { post("/__script", scripts); }
  void reset() const { post("/__reset", nlohmann::ordered_json::object()); }
  // Every provider request served so far: {method, path, query, headers, body}.
  nlohmann::ordered_json requests() const { return get("/__requests"); }

 private:
  nlohmann::ordered_json get(const std::string& path) const {
    net::HttpClient client;
    auto r = client.get(url() + path);
    if (!r || r->status != 200) throw std::runtime_error("stand-in control " + path + " failed");
    return nlohmann::ordered_json::parse(r->body);
  }
  void post(const std::string& path, const nlohmann::ordered_json& value) const {
    net::HttpClient client;
    auto r = client.send({"POST", url() + path, {{"Content-Type", "application/json"}},
                          value.dump()});
    if (!r || r->status != 200) throw std::runtime_error("stand-in control " + path + " failed");
  }
  StandIn stand_in_;
};

// A loopback port that nothing listens on: bound and never listening until the test process
// ends, so that connecting is refused and no server of a test running beside it takes the port.
inline int closed_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback port");
  return ntohs(addr.sin_port);
}

}  // namespace korvanta::testing
