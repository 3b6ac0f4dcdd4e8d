#pragma once
// The real SMTP server of tests/tools/smtp_test_server.py (aiosmtpd) on a free loopback port,
// and what the email parser reads back from the messages it received.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/stand_in.h"
#include "testing/temp_dir.h"

namespace korvanta::testing {

inline const char* const kSmtpServerScript = "smtp_test_server.py";

// A test CA and a server certificate for "localhost" (not for 127.0.0.1) in a directory.
class TestCertificates {
 public:
  TestCertificates() {
    run_program({kPython, tool_script(kSmtpServerScript), "--make-certs", dir_.path()});
  }
  std::string ca() const { return dir_.file("ca.pem"); }
  std::string cert() const { return dir_.file("server.pem"); }
  std::string key() const { return dir_.file("server.key"); }

 private:
  TempDir dir_;
};

// One server process with the given options ("--tls", "ssl", "--auth", "login", ...), stopped
// with the object.
class SmtpServer {
 public:
  explicit SmtpServer(const std::vector<std::string>& options)
      : server_(kSmtpServerScript, arguments(out_, options)) {}

  std::uint16_t port() const { return static_cast<std::uint16_t>(server_.port()); }

  // The file the n-th received message (from 1) was stored in, with its raw content in base64.
  std::filesystem::path message_file(int n) const {
    return out_.path() / ("message-" + std::to_string(n) + ".json");
  }

  // The messages received so far, as the email parser reads them.
  std::vector<nlohmann::json> messages() const {
    std::vector<nlohmann::json> out;
    for (int n = 1; std::filesystem::exists(message_file(n)); ++n)
      out.push_back(nlohmann::json::parse(run_program(
          {kPython, tool_script(kSmtpServerScript), "--inspect", message_file(n).string()})));
    return out;
  }

 private:
  static std::vector<std::string> arguments(const TempDir& out,
                                            const std::vector<std::string>& options) {
    std::vector<std::string> args{"--out", out.path().string()};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  TempDir out_;  // before server_: the server writes here until it is stopped
  StandIn server_;
};

// A received message's decoded body with its line ends as written (CRLF read as LF).
inline std::string body_text(const nlohmann::json& message) {
  const std::string hex = message["body_hex"];
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace korvanta::testing
