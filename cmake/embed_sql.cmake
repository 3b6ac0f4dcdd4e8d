# Turns the schema scripts (NNN_<subject>.sql, run in the order of their number) into a C++
# fragment that src/db/schema_scripts.cpp includes: one raw string literal per script.
#
#   cmake -DSQL_DIR=<dir with the .sql files> -DOUT=<fragment to write> -P embed_sql.cmake
#
# The numbers must run 1, 2, 3 ... without gaps or doubles, so that a misnamed file cannot change
# the order in which the schema is built. The fragment is only rewritten when its text changes.

if(NOT SQL_DIR OR NOT OUT)
  message(FATAL_ERROR "embed_sql.cmake: SQL_DIR and OUT are required")
endif()

set(delim "korvanta_sql")
file(GLOB files LIST_DIRECTORIES false "${SQL_DIR}/*.sql")
list(SORT files)

set(body "// Generated from src/db/schema/*.sql by cmake/embed_sql.cmake; do not edit.\n")
string(APPEND body "constexpr SchemaScript kScripts[] = {\n")
set(expected 1)
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  if(NOT name MATCHES "^([0-9][0-9][0-9])_[a-z0-9_]+$")
    message(FATAL_ERROR "schema script ${file}: the name must be NNN_<subject>.sql (lower case)")
  endif()
  math(EXPR position "${CMAKE_MATCH_1}")  # drops the leading zeros
  if(NOT position EQUAL expected)
    message(FATAL_ERROR "schema script ${file}: number ${position} where ${expected} is expected")
  endif()
  file(READ "${file}" sql)
  string(FIND "${sql}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "schema script ${file} contains the literal's end marker )${delim}\"")
  endif()
  string(APPEND body "    {${position}, \"${name}\", R\"${delim}(${sql})${delim}\"},\n")
  math(EXPR expected "${expected} + 1")
endforeach()
if(expected EQUAL 1)
  message(FATAL_ERROR "no schema scripts in ${SQL_DIR}")
endif()
string(APPEND body "};\n")

file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
