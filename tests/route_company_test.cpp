// The company a write works on, for every mounted route whose JSON body record has a company_id
// member, drawn from the route tables themselves so that a new route is covered as it is added.
// The routes are the product's, behind the product's layers over real HTTP; each is wrapped to
// note the company its frame settled on. The body sent holds the record's required members
// only, so the frame's own reading decides: the company only in the query is the company worked
// on, for the administrator and for an accountant of that company alone; a body naming another
// company is judged on that one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/server.h"
#include "app/web_app.h"
#include "routes/route.h"

namespace korvanta {
namespace {

using nlohmann::json;
using routes::MemberDoc;
using routes::RecordDoc;
using routes::ShapeDoc;

// A value the record readers take for a member of this shape; the form of the value is all
// that counts here, except for the few texts that a route checks before its guards.
json sample(const ShapeDoc& shape);

json sample_text(std::string_view member) {
  static const std::map<std::string_view, json> checked_first{
      {"kind", "expense"},          {"anomaly_type", "amount_outlier"},
      {"period_type", "quarter"},   {"parent", "pl_revenue"},
      {"purchase_date", "2025-01-15"}, {"date", "2025-01-15"},
      {"purchase_price", "1.00"},   {"amount_inc_vat", "1.00"},
  };
  auto found = checked_first.find(member);
  return found != checked_first.end() ? found->second : json("x");
}

json sample_record(const RecordDoc& record) {
  if (record.tagged_union) {
    const auto& [tag, alternative] = record.alternatives.front();
    json value = sample_record(alternative());
    value["type"] = std::string(tag);
    return value;
  }
  json value = json::object();
  for (const MemberDoc& m : record.members)
    if (m.presence == korvanta::json::Presence::Required)
      value[std::string(m.name)] = m.shape.form == ShapeDoc::Form::Scalar &&
                                           m.shape.text == "string"
                                       ? sample_text(m.name)
                                       : sample(m.shape);
  return value;
}

json sample(const ShapeDoc& shape) {
  using Form = ShapeDoc::Form;
  switch (shape.form) {
    case Form::Optional:
    case Form::Clearable:
      return nullptr;
    case Form::List:
      return json::array();
    case Form::Pair:
      return json::array({sample(shape.inner[0]), sample(shape.inner[1])});
    case Form::Record:
      return sample_record(shape.record());
    case Form::Enumeration:
      return std::string(shape.values.front());
    case Form::Scalar:
      break;
  }
  const std::string& kind = shape.text;
  if (kind.starts_with("decimal")) return "1.00";
  if (kind.starts_with("date")) return "2025-01-15";
  if (kind.starts_with("integer") || kind == "number") return 1;
  if (kind == "boolean") return false;
  if (kind == "any JSON value") return json::object();
  return "x";
}

const MemberDoc* member(const RecordDoc& record, std::string_view name) {
  for (const MemberDoc& m : record.members)
    if (m.name == name) return &m;
  return nullptr;
}

// A mounted route whose body record has a company_id that may be left out (one with a default
// is always given, the default being its value).
struct Probe {
  std::string method, path, target;
  json body;  // the required members only
};

// What the wrapped routes saw: the company each request's frame settled on, by route.
struct Seen {
  std::mutex m;
  std::map<std::string, std::string> company;
  std::vector<Probe> probes;
};

// The product's API router with each route wrapped to note its company; the probes are read
// from the listing of the same build.
http::Router noting_router(const state::AppState& state, const std::shared_ptr<Seen>& seen) {
  routes::RouteListing listing;
  http::Router api = app::build_api_router(state);
  const auto& mounted = api.routes();
  const auto& listed = listing.rows();
  EXPECT_EQ(mounted.size(), listed.size());
  http::Router out;
  for (std::size_t i = 0; i < mounted.size() && i < listed.size(); ++i) {
    const http::Route& route = mounted[i];
    const std::string key = route.method + " " + route.path;
    if (const routes::ShapeDocFn body = listed[i].body_doc; body) {
      const ShapeDoc shape = body();
      if (shape.form == ShapeDoc::Form::Record && !shape.record().tagged_union) {
        const RecordDoc& record = shape.record();
        if (const MemberDoc* company = member(record, "company_id");
            company && company->presence != korvanta::json::Presence::Required &&
            company->presence != korvanta::json::Presence::Defaulted) {
          // Path parameters name the company as well: a route that works on the company its
          // path names answers for it, so it is named alike. A year and a checklist step are
          // given as the route reads them, so that the handler is reached.
          static const std::map<std::string, std::string> param_values{
              {"year", "2025"}, {"step_key", "bank_imported"}};
          std::string target;
          for (std::size_t at = 0; at < route.path.size();) {
            if (route.path[at] == ':') {
              const std::size_t end = route.path.find('/', at);
              const std::string name = route.path.substr(at + 1, end - at - 1);
              auto value = param_values.find(name);
              target += value != param_values.end() ? value->second : "bakker";
              at = end;
              if (at == std::string::npos) break;
            } else {
              target += route.path[at++];
            }
          }
          seen->probes.push_back({route.method, route.path, target, sample_record(record)});
        }
      }
    }
    out.route(route.method, route.path,
              [handler = route.handler, key, seen](http::Request& req) {
                http::Response res = handler(req);
                if (req.company()) {
                  std::lock_guard lock(seen->m);
                  seen->company[key] = *req.company();
                }
                return res;
              },
              route.options);
  }
  return out;
}

class RouteCompany : public ::testing::Test {
 protected:
  RouteCompany()
      : seen_(std::make_shared<Seen>()),
        server_(testing::TestServer::Options{
            .routes = [seen = seen_](const state::AppState& state) {
              return noting_router(state, seen);
            }}) {}

  void SetUp() override {
    server_.add_company("bakker", "Bakker BV");
    server_.add_company("other", "Other BV");
    admin_ = server_.login(server_.add_user("beheerder", "default", "Admin"));
    accountant_ = server_.login(server_.add_user("boekhouder", "bakker", "Boekhouder"));
  }

  struct Outcome {
    int status;
    std::string refusal;  // the "error" text of a JSON refusal
    std::string company;  // the frame's; empty when it settled on none
  };
  Outcome send(const Probe& p, const testing::Caller& who, const json& body) {
    const std::string key = p.method + " " + p.path;
    {
      std::lock_guard lock(seen_->m);
      seen_->company.erase(key);
    }
    auto r = server_.request(p.method, p.target + "?company_id=bakker", who, body.dump());
    Outcome out{r.status, {}, {}};
    const json answer = json::parse(r.body, nullptr, false);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
      out.refusal = answer["error"].get<std::string>();
    std::lock_guard lock(seen_->m);
    if (auto it = seen_->company.find(key); it != seen_->company.end()) out.company = it->second;
    return out;
  }

  std::shared_ptr<Seen> seen_;
  testing::TestServer server_;
  testing::Caller admin_, accountant_;
};

TEST_F(RouteCompany, TheQueryNamesTheCompanyWhenTheBodyDoesNot) {
  const std::vector<Probe> probes = seen_->probes;
  // The routes the finding named are among those drawn from the tables.
  for (const char* path : {"/api/v1/budgets", "/api/v1/vat/return-status",
                           "/api/v1/transactions/review", "/api/v1/bank/book"}) {
    bool listed = false;
    for (const Probe& p : probes) listed = listed || p.path == path;
    EXPECT_TRUE(listed) << path;
  }
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.method + " " + p.path + " " + p.body.dump());
    const Outcome admin = send(p, admin_, p.body);
    EXPECT_EQ(admin.company, "bakker") << admin.status << " " << admin.refusal;

    const Outcome accountant = send(p, accountant_, p.body);
    EXPECT_EQ(accountant.company, "bakker") << accountant.status << " " << accountant.refusal;
    EXPECT_NE(accountant.refusal, "error.access_denied.company");

    // An empty or blank company in the body names none: the query's counts.
    for (const char* blank : {"", "  "}) {
      json unnamed = p.body;
      unnamed["company_id"] = blank;
      const Outcome a = send(p, admin_, unnamed);
      EXPECT_EQ(a.company, "bakker") << "'" << blank << "' " << a.status << " " << a.refusal;
      const Outcome b = send(p, accountant_, unnamed);
      EXPECT_EQ(b.company, "bakker") << "'" << blank << "' " << b.status << " " << b.refusal;
      EXPECT_NE(b.refusal, "error.access_denied.company") << "'" << blank << "'";
    }

    // A body that names a company is judged on that one, whatever the query says.
    json elsewhere = p.body;
    elsewhere["company_id"] = "other";
    const Outcome admin_elsewhere = send(p, admin_, elsewhere);
    EXPECT_EQ(admin_elsewhere.company, "other") << admin_elsewhere.status;
    const Outcome refused = send(p, accountant_, elsewhere);
    EXPECT_TRUE(refused.refusal == "error.access_denied.company" || refused.company == "other")
        << refused.status << " " << refused.refusal << " " << refused.company;
    EXPECT_NE(refused.company, "bakker");
  }
}

// The stored rows of the writes the findings showed.
TEST_F(RouteCompany, WritesWithTheCompanyInTheQueryAreStoredThere) {
  server_.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('bakker', '4000', 'Huur', 'ProfitLoss')");
  // The handlers that guard their company themselves (a path parameter, a body naming several)
  // store where the frame says, and an empty or blank body company is no company.
  const struct {
    const char* method;
    const char* path;
    const char* body;
    const char* table;
  } writes[] = {
      {"POST", "/api/v1/budgets",
       R"({"account_id":"4000","fiscal_year":2025,"month":1,"amount":"100.00"})", "budgets"},
      {"POST", "/api/v1/vat/return-status",
       R"({"fiscal_year":2025,"period_type":"quarter","period_number":1})", "vat_return_status"},
      {"PUT", "/api/v1/yearend/2025/checklist/bank_imported", R"({"completed":true})",
       "year_end_checklist"},
      {"PUT", "/api/v1/yearend/2025/checklist/inventory", R"({"company_id":" ","completed":true})",
       "year_end_checklist"},
      {"POST", "/api/v1/account-rules/import",
       R"({"company_id":"","mode":"merge","data":{"suggestions":[{"scope":"company",)"
       R"("prefix":"4","account_type":"ProfitLoss","section_label":"Kosten"}],"exclusions":[]}})",
       "account_suggestion_rules"},
      {"POST", "/api/v1/account-rules/suggestions",
       R"({"scope":"company","company_id":" ","prefix":"8","section_label":"Omzet"})",
       "account_suggestion_rules"},
      {"POST", "/api/v1/account-rules/exclusions",
       R"({"scope":"company","match_type":"prefix","pattern":"886"})", "account_exclusion_rules"},
  };
  for (const auto& w : writes) {
    for (const testing::Caller* who : {&admin_, &accountant_}) {
      SCOPED_TRACE(std::string(w.path) + " " + w.body +
                   (who == &admin_ ? " administrator" : " accountant"));
      server_.exec(std::string("DELETE FROM ") + w.table);
      auto r = server_.request(w.method, std::string(w.path) + "?company_id=bakker", *who, w.body);
      ASSERT_LT(r.status, 300) << r.body;
      EXPECT_EQ(testing::count(server_.pool(), std::string("SELECT COUNT(*) FROM ") + w.table +
                                                   " WHERE company_id = 'bakker'"),
                1);
      EXPECT_EQ(testing::count(server_.pool(), std::string("SELECT COUNT(*) FROM ") + w.table), 1);
    }
  }
}

}  // namespace
}  // namespace korvanta
