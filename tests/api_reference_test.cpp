// docs/api.md against the route tables: the reference lists every route the API serves, one row
// each, as the tables declare it. When a route is added, removed or changed, the test fails and
// writes the text the file should hold to api.md.expected in the build directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "routes/route.h"
#include "testing/paths.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHead =
    "# API routes\n"
    "\n"
    "<!-- Generated from the route tables; do not edit by hand. The test\n"
    "     ApiReference.MatchesTheRouteTables (tests/api_reference_test.cpp) fails when this file\n"
    "     and the tables differ, and then writes the expected text to build/api.md.expected:\n"
    "       cmake --build build --target e2e_tests\n"
    "       ctest --test-dir build -R ApiReference\n"
    "       cp build/api.md.expected docs/api.md -->\n"
    "\n"
    "Every route of the API, in the order the server mounts them. **Key** is the permission the\n"
    "caller must hold in the company the request works on (the body's `company_id`, else the\n"
    "query's, else `default`); \"installation\" means through a group of company `default`; a\n"
    "route without a key says why. **Body record** is the JSON body the route reads, **query\n"
    "record** the query string; — for none (a route that takes a file or a form reads it itself).\n"
    "\n"
    "| Method | Path | Key | Body record | Query record |\n"
    "|---|---|---|---|---|\n";

// A table cell: a bar would end the cell, a line break the row.
std::string cell(std::string_view text) {
  if (text.empty()) return "—";
  std::string out;
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

std::string key_text(const routes::Permission& p) {
  using Scope = routes::Permission::Scope;
  const std::string key(p.key);
  auto joined = [](const routes::Permission& list, std::string_view between) {
    std::string out;
    for (const auto& part : list.declared_parts())
      out += (out.empty() ? "" : std::string(between)) + key_text(part);
    return out;
  };
  switch (p.scope) {
    case Scope::Company:
      return p.other_key.empty() ? "`" + key + "`"
                                 : "`" + key + "` or `" + std::string(p.other_key) + "`";
    case Scope::Installation:
      return "`" + key + "` (installation)";
    case Scope::InstallationOrCompany:
      return "`" + key + "` (installation or company)";
    case Scope::DefaultCompany:
      return "`" + key + "` (company default)";
    case Scope::All:
      return joined(p, " and ");
    case Scope::Body:
      return "by what is asked, one of: " + joined(p, "; ");
    case Scope::None:
      return "none (" + cell(p.reason) + ")";
  }
  return {};
}

std::string record_text(const std::string& name) {
  return name.empty() ? "—" : "`" + cell(name) + "`";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ApiReference, MatchesTheRouteTables) {
  testing::TestServer server;
  http::Router api;
  std::vector<routes::ListedRoute> listed;
  {
    routes::RouteListing listing;
    api = app::build_api_router(server.state());
    listed = listing.rows();
  }
  // The API router holds the tables' rows in the order they were built, each below its prefix.
  const auto& mounted = api.routes();
  ASSERT_EQ(mounted.size(), listed.size())
      << "a router of the API was not built through routes::table";
  std::string expected(kHead);
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    const http::Route& route = mounted[i];
    const routes::ListedRoute& row = listed[i];
    ASSERT_EQ(route.method, row.method) << route.path;
    const bool same_path = row.path == "/" ? route.path.starts_with("/api/v1")
                                           : route.path.ends_with(row.path);
    ASSERT_TRUE(same_path) << route.path << " against the table's " << row.path;
    expected += "| " + route.method + " | " + cell(route.path) + " | " + key_text(row.permission) +
                " | " + record_text(row.body_record) + " | " + record_text(row.query_record) +
                " |\n";
  }
  const fs::path doc = testing::source_dir() / "docs/api.md";
  const std::string actual = read_file(doc);
  if (actual != expected) {
    const fs::path out = testing::binary_dir() / "api.md.expected";
    std::ofstream(out, std::ios::binary) << expected;
    ADD_FAILURE() << doc << " differs from the route tables; the expected text is in " << out
                  << " (copy it over the file)";
  }
}

}  // namespace
}  // namespace korvanta
