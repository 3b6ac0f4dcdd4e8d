#pragma once
// Workbooks built by openpyxl (the system interpreter's python3-openpyxl) from a Python body that
// sees `out` (the file to write), `patch`, `to_strict` and `prefix_elements`.

#include <stdexcept>
#include <string>

#include "testing/stand_in.h"
#include "testing/temp_dir.h"

namespace korvanta::testing {

inline std::string build_workbook(const std::string& body) {
  TempDir dir;
  std::string script = "exec(open(r'''" + tool_script("xlsx_fixture_prelude.py") + "''').read())\n" +
                       body + "\n";
  write_file(dir / "make.py", script);
  try {
    run_program({kPython, dir.file("make.py"), dir.file("book.xlsx")});
  } catch (const std::runtime_error&) {
    throw std::runtime_error("building the workbook failed:\n" + body);
  }
  return read_file(dir / "book.xlsx");
}

}  // namespace korvanta::testing
