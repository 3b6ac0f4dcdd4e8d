#pragma once
// Test support: workbooks built by openpyxl (the system interpreter's python3-openpyxl) from a
// Python body that sees `out` (the file to write), `patch`, `to_strict` and `prefix_elements`.

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "testing/paths.h"
#include "testing/temp_dir.h"

namespace korvanta::xlsx::test {

inline std::string build_workbook(const std::string& body) {
  korvanta::testing::TempDir dir;
  auto prelude = (korvanta::testing::source_dir() / "tests/tools/xlsx_fixture_prelude.py").string();
  std::string script = "exec(open(r'''" + prelude + "''').read())\n" + body + "\n";
  korvanta::testing::write_file(dir / "make.py", script);
  std::string cmd = "/usr/bin/python3 '" + dir.file("make.py") + "' '" + dir.file("book.xlsx") + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("building the workbook failed:\n" + body);
  return korvanta::testing::read_file(dir / "book.xlsx");
}

}  // namespace korvanta::xlsx::test
