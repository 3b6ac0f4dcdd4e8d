// docs/api.md against the route tables: the reference lists every route the API serves, one row
// each, as the tables declare it, and every member of every record those routes read or answer,
// as the record declarations declare it. When a route or a record is added, removed or changed,
// the test fails and writes the text the file should hold to api.md.expected in the build
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "approvals/approval_records.h"
#include "routes/route.h"
#include "testing/paths.h"
#include "users/user_records.h"
#include "vat/return_status_records.h"

namespace korvanta {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHead =
    "# API routes\n"
    "\n"
    "<!-- Generated from the route tables and the record declarations; do not edit by hand. The\n"
    "     test ApiReference.MatchesTheRouteTables (tests/api_reference_test.cpp) fails when this\n"
    "     file and the tables differ, and then writes the expected text to build/api.md.expected:\n"
    "       cmake --build build --target e2e_tests\n"
    "       ctest --test-dir build -R ApiReference\n"
    "       cp build/api.md.expected docs/api.md -->\n"
    "\n"
    "Every route of the API, in the order the server mounts them, and after them every record\n"
    "those routes read or answer (see [Records](#records)).\n"
    "\n"
    "**The company a request works on.** The authentication gate in front of every route that\n"
    "is not public takes the company from the query string's `company_id` alone (a body's\n"
    "`company_id` plays no part there); without one it checks company `default`. So every caller\n"
    "who is not an installation administrator, and every API key, names the company in the\n"
    "query (`?company_id=bakker`), or the gate answers 403 with an empty body; an API key\n"
    "reaches its own company only. Behind the gate a route works on the body's `company_id` when\n"
    "its body record has that member and it is given and not blank, else on the query's, else on\n"
    "`default` (a route whose path names the company works on that one), and checks the caller's\n"
    "access to that company again: name the company in the query, and in the body as well where\n"
    "the body record has `company_id`. An empty or blank `company_id` names no company.\n"
    "\n"
    "**Key** is the permission the caller must hold in that company; \"installation\" means\n"
    "through a group of company `default` (the installation's administrators); a route without a\n"
    "key says why; \"limited per caller\" means each caller may make only so many such calls in\n"
    "a few minutes, after which the route answers 429 (`error.rate_limited`, the text naming the\n"
    "refusal shown). **Body record** is the JSON body the route reads (sent with\n"
    "`Content-Type: application/json`), **query record** the query string, **answer** the record\n"
    "a successful call answers as JSON with status 200; — for none: a route without a body\n"
    "record that takes a file or a form reads it itself, and a route without an answer record\n"
    "writes its own answer (a file, or JSON its handler puts together).\n"
    "\n"
    "**A year left out** (`year` or `fiscal_year` of a report, an export, the period routes, the\n"
    "budget alert and the other readers) is the company's fiscal year that holds today, as its stored\n"
    "periods or its start month give it: on 15 March 2027 a company whose year starts in July reads\n"
    "fiscal year 2026 (1 July 2026 to 30 June 2027). With the start month 1 it is the calendar year.\n"
    "**What is owed** (the open items and their summary, the bank matcher's proposals, the\n"
    "revaluation's open items, the payment providers' matches) reads posted bookings only: a booking\n"
    "held for approval, or rejected, is owed by nobody until it is posted.\n"
    "\n"
    "**Archive builds** (`GET /api/v1/exports/full`, `GET /api/v1/exports/accountant`, `POST\n"
    "/api/v1/exports/accountant/email`, `GET /api/v1/xaf/export` and `POST\n"
    "/api/v1/workbench/bulk-jaarrekening`) share the server: at most two are built at once, and\n"
    "one caller (an API key counting as its user) builds one at a time. A build past that share\n"
    "is answered at once, before anything is read, with 503 `error.busy` and `Retry-After: 10`;\n"
    "ask again after the wait.\n"
    "\n"
    "| Method | Path | Key | Body record | Query record | Answer |\n"
    "|---|---|---|---|---|---|\n";

constexpr std::string_view kRecordsHead =
    "\n"
    "## Records\n"
    "\n"
    "Each record the routes above name, once, with every member by its JSON name. A *required*\n"
    "member must be given and not be null; an *optional* one may be left out or be null; one with\n"
    "a default takes the default when it is left out; one the route requires is read like one\n"
    "with a default, and the route then refuses it when it is left out or empty, after the company\n"
    "and the key, with a JSON answer naming its key. Members a record does not list are ignored,\n"
    "so a misspelt name is not refused but has no effect. A body that is not JSON, or that a\n"
    "record refuses (a missing required member, a value of the wrong kind, a name an enumeration\n"
    "does not have), is refused before the route checks the company and the key: 400 or 422 with\n"
    "a `text/plain` body that names the member and the reader's reason. A date is written\n"
    "`YYYY-MM-DD`; another form is refused with the date reader's own reason, which does not say\n"
    "so (`10-09-2025`: \"trailing input\"). In a query string each member is one `name=value`\n"
    "pair, an integer digits with an optional sign, a boolean `true` or `false`; a refused query\n"
    "string answers 400 `text/plain`, \"Failed to deserialize query string: \" and the fault, which\n"
    "names the member when it is missing or given twice, or when it takes only the values listed\n"
    "(\"one of\") and is given another (a value that does not convert gives \"invalid digit found in\n"
    "string\" and the like). A *tagged union* is an object whose member\n"
    "`type` names the alternative, with that alternative's members beside it. Records of the same\n"
    "name that differ are told apart by a number.\n";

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

using routes::RecordDoc;
using routes::ShapeDoc;
using Form = ShapeDoc::Form;

// The records the routes name, each once, in the order they are first met (a record before the
// records its members hold); a tagged union's alternatives are shown within the union.
class Catalogue {
 public:
  void add(routes::ShapeDocFn doc) {
    if (doc) add_shape(doc());
  }

  // Names each record; records of one name that differ are numbered in order of appearance.
  void name_records() {
    std::map<std::string_view, std::vector<std::string>> kinds;
    for (const RecordDoc* d : order_) {
      auto& seen = kinds[d->name];
      const std::string sig = signature(*d);
      auto at = std::find(seen.begin(), seen.end(), sig);
      const std::size_t n = static_cast<std::size_t>(at - seen.begin());
      if (at == seen.end()) seen.push_back(sig);
      labels_[d] = n == 0 ? std::string(d->name)
                          : std::string(d->name) + " (" + std::to_string(n + 1) + ")";
    }
  }

  std::string shape_text(const ShapeDoc& s) const {
    switch (s.form) {
      case Form::Scalar:
        return s.text;
      case Form::Optional:
      case Form::Clearable:
        return shape_text(s.inner.at(0)) + " or null";
      case Form::List:
        return "list of " + shape_text(s.inner.at(0));
      case Form::Pair:
        return "pair [" + shape_text(s.inner.at(0)) + ", " + shape_text(s.inner.at(1)) + "]";
      case Form::Record:
        return "`" + labels_.at(&s.record()) + "`";
      case Form::Enumeration: {
        std::string out = "one of ";
        for (std::size_t i = 0; i < s.values.size(); ++i)
          out += (i ? ", `" : "`") + std::string(s.values[i]) + "`";
        return out;
      }
    }
    return {};
  }

  // One section per name, sorted by name.
  std::string sections() const {
    std::map<std::string, const RecordDoc*> by_label;
    for (const RecordDoc* d : order_) by_label.emplace(labels_.at(d), d);
    std::string out;
    for (const auto& [label, d] : by_label) {
      out += "\n### " + label + "\n\n";
      if (!d->note.empty()) out += std::string(d->note) + "\n\n";
      if (!d->tagged_union) {
        out += member_table(*d);
        continue;
      }
      out += "A tagged union of " + std::to_string(d->alternatives.size()) + " alternatives.\n";
      for (const auto& [tag, alt] : d->alternatives)
        out += "\n`\"type\": \"" + std::string(tag) + "\"`\n\n" + member_table(alt());
    }
    return out;
  }

 private:
  void add_shape(const ShapeDoc& s) {
    for (const auto& inner : s.inner) add_shape(inner);
    if (s.form == Form::Record) add_record(s.record());
  }
  void add_record(const RecordDoc& d) {
    if (!seen_.insert(&d).second) return;
    order_.push_back(&d);
    for (const auto& [tag, alt] : d.alternatives)
      for (const auto& m : alt().members) add_shape(m.shape);
    for (const auto& m : d.members) add_shape(m.shape);
  }

  // What tells two records of one name apart: their members, all the way down.
  std::string signature(const RecordDoc& d) {
    if (auto it = signatures_.find(&d); it != signatures_.end()) return it->second;
    signatures_[&d] = std::string(d.name);  // a record that holds itself
    std::string sig = std::string(d.name) + "{";
    for (const auto& [tag, alt] : d.alternatives) sig += std::string(tag) + ":" + signature(alt()) + ";";
    for (const auto& m : d.members)
      sig += std::string(m.name) + ":" + std::to_string(static_cast<int>(m.presence)) + ":" +
             m.default_text + ":" + std::string(m.route_refusal) + ":" + shape_signature(m.shape) +
             ";";
    sig += "}";
    return signatures_[&d] = sig;
  }
  std::string shape_signature(const ShapeDoc& s) {
    std::string sig = std::to_string(static_cast<int>(s.form)) + s.text + "(";
    for (const auto& inner : s.inner) sig += shape_signature(inner) + ",";
    for (auto v : s.values) sig += std::string(v) + ",";
    if (s.record) sig += signature(s.record());
    return sig + ")";
  }

  static std::string presence_text(const routes::MemberDoc& m) {
    using P = json::Presence;
    if (!m.route_refusal.empty())
      return "required: left out or empty, the route answers 400 `" + std::string(m.route_refusal) +
             "`";
    switch (m.presence) {
      case P::Required:
        return "required";
      case P::Optional:
      case P::OptionalTail:
        return "optional";
      case P::Defaulted:
        return "optional, default `" + m.default_text + "`";
      case P::Clear:
      case P::ClearTail:
        return "optional: left out keeps the stored value, null clears it";
    }
    return {};
  }

  std::string member_table(const RecordDoc& d) const {
    if (d.members.empty()) return "No members (`{}`).\n";
    std::string out = "| Member | Type | Presence |\n|---|---|---|\n";
    for (const auto& m : d.members)
      out += "| `" + cell(m.name) + "` | " + cell(shape_text(m.shape)) + " | " +
             cell(presence_text(m)) + " |\n";
    return out;
  }

  std::vector<const RecordDoc*> order_;
  std::set<const RecordDoc*> seen_;
  std::map<const RecordDoc*, std::string> labels_, signatures_;
};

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
  Catalogue records;
  for (const auto& row : listed) {
    records.add(row.query_doc);
    records.add(row.body_doc);
    records.add(row.answer_doc);
    for (routes::ShapeDocFn alternative : row.answer_alternatives) records.add(alternative);
  }
  records.name_records();
  auto record_cell = [&](routes::ShapeDocFn doc, const std::string& name) {
    return doc ? cell(records.shape_text(doc())) : record_text(name);
  };
  // An answer that is one of several records names each.
  auto answer_cell = [&](const routes::ListedRoute& row) {
    if (row.answer_alternatives.empty()) return record_cell(row.answer_doc, {});
    std::string out;
    for (routes::ShapeDocFn alternative : row.answer_alternatives)
      out += (out.empty() ? "" : " or ") + records.shape_text(alternative());
    return cell(out);
  };
  std::string expected(kHead);
  for (std::size_t i = 0; i < mounted.size(); ++i) {
    const http::Route& route = mounted[i];
    const routes::ListedRoute& row = listed[i];
    ASSERT_EQ(route.method, row.method) << route.path;
    const bool same_path = row.path == "/" ? route.path.starts_with("/api/v1")
                                           : route.path.ends_with(row.path);
    ASSERT_TRUE(same_path) << route.path << " against the table's " << row.path;
    std::string key = key_text(row.permission);
    if (row.rate_limit)
      key += "; limited per caller (`" + std::string(row.rate_limit->refusal) + "`)";
    expected += "| " + route.method + " | " + cell(route.path) + " | " + key + " | " + record_cell(row.body_doc, row.body_record) + " | " +
                record_cell(row.query_doc, row.query_record) + " | " + answer_cell(row) + " |\n";
  }
  expected += kRecordsHead;
  expected += records.sections();
  const fs::path doc = testing::source_dir() / "docs/api.md";
  const std::string actual = read_file(doc);
  if (actual != expected) {
    const fs::path out = testing::binary_dir() / "api.md.expected";
    std::ofstream(out, std::ios::binary) << expected;
    ADD_FAILURE() << doc << " differs from the route tables; the expected text is in " << out
                  << " (copy it over the file)";
  }
}

// What the reference says of a member is what the routes do: a member it lists as required by
// the route is refused with the key it names when it is left out, and a member an answer may
// leave null is listed as optional.
TEST(ApiReference, MembersAreListedAsTheRoutesTreatThem) {
  testing::TestServer server;
  server.add_company("bakker", "Bakkerij De Zon B.V.");
  const testing::Caller admin = server.login(server.add_user("beheer", "default", "Admin"));
  auto member = [](const RecordDoc& record, std::string_view name) -> const routes::MemberDoc& {
    for (const auto& m : record.members)
      if (m.name == name) return m;
    throw std::runtime_error("no member " + std::string(name) + " in " + std::string(record.name));
  };

  struct Required {
    const RecordDoc& record;
    std::string_view member, target, body;
  };
  const Required required[] = {
      {routes::record_doc<users::CreateUserBody>(), "groups", "/api/v1/auth/users",
       R"({"username":"petra","password":"Petra-kiest-een-lang-wachtwoord-2",)"
       R"("display_name":"Petra de Boer","companies":["bakker"]})"},
      {routes::record_doc<approvals::CreateRulePayload>(), "approver_group_id",
       "/api/v1/approvals/rules/create?company_id=bakker",
       R"({"company_id":"bakker","name":"Grote boekingen",)"
       R"("trigger":{"type":"amount_over","amount":"1000.00","side":"debit"}})"},
  };
  for (const Required& c : required) {
    SCOPED_TRACE(c.target);
    const routes::MemberDoc& m = member(c.record, c.member);
    EXPECT_FALSE(m.route_refusal.empty()) << c.member << " is not listed as required by the route";
    const auto answer = server.post(std::string(c.target), std::string(c.body), admin);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false).value("error_key", ""),
              m.route_refusal)
        << answer.body;
  }

  // A return filed without its boxes is listed with rubrieken null.
  ASSERT_EQ(server.post("/api/v1/vat/return-status?company_id=bakker",
                        R"({"company_id":"bakker","fiscal_year":2025,"period_type":"quarter",)"
                        R"("period_number":3})",
                        admin)
                .status,
            200);
  const auto list = server.get("/api/v1/vat/return-status?company_id=bakker&fiscal_year=2025", admin);
  ASSERT_EQ(list.status, 200) << list.body;
  const auto filed = nlohmann::json::parse(list.body).at("filed");
  ASSERT_EQ(filed.size(), 1u) << list.body;
  EXPECT_TRUE(filed[0].at("rubrieken").is_null()) << list.body;
  EXPECT_NE(member(routes::record_doc<vat::FiledReturn>(), "rubrieken").presence,
            json::Presence::Required);
}

}  // namespace
}  // namespace korvanta
