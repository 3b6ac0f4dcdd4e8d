#pragma once
// For tests: xmllint's verdict on an audit file against the standard's schema (kept under
// tests/fixtures): empty when the file is valid, else xmllint's complaint.

#include <cstdio>
#include <fstream>
#include <string>

#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta::xaf::testing_support {

inline std::string schema_faults(const std::string& xml) {
  korvanta::testing::TempDir dir;
  const auto file = dir.path() / "audit.xaf";
  std::ofstream(file, std::ios::binary) << xml;
  const auto xsd = korvanta::testing::source_dir() /
                   "tests/fixtures/xaf-3.2/XmlAuditfileFinancieel3.2.xsd";
  const std::string cmd =
      "xmllint --noout --schema '" + xsd.string() + "' '" + file.string() + "' 2>&1";
  std::string output;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "xmllint could not be started";
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  if (pclose(p) == 0) return "";
  return output.empty() ? "xmllint failed" : output;
}

}  // namespace korvanta::xaf::testing_support
