// Approval mail delivered to a real SMTP server (aiosmtpd on a loopback port): who receives it,
// the Dutch text, and the company's switch.

#include "approvals/notify.h"

#include <gtest/gtest.h>

#include "testing/database.h"
#include "db/settings_store.h"
#include "testing/smtp_server.h"

namespace korvanta::approvals {
namespace {

// A fixed key is enough, as the fixture stores no encrypted mail password.
const master_key::Key kKey = [] {
  master_key::Key k;
  k.fill(7);
  return k;
}();

// Gives each test its own database and SMTP server, seeded with one group id that exists in two
// companies and with installation-wide mail settings under "default". Messages pile up on the
// server during a test, so counts after a second send include the first.
class Notify : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
  testing::SmtpServer server{{}};

  void SetUp() override {
    db.exec("INSERT INTO companies (id, name) VALUES ('default', 'Standaard')");
    db.exec(
        "INSERT INTO groups (id, company_id, name) VALUES ('g-fin', 'acme', 'Financieel'), "
        "('g-fin', 'other', 'Financieel')");
    // Two members share an address; one has none, one an empty one, one is inactive, one is
    // in the group of another company only.
    const char* users[][4] = {{"u1", "anna@example.nl", "1", "acme"},
                              {"u2", "anna@example.nl", "1", "acme"},
                              {"u3", "bram@example.nl", "1", "acme"},
                              {"u4", "", "1", "acme"},
                              {"u5", nullptr, "1", "acme"},
                              {"u6", "oud@example.nl", "0", "acme"},
                              {"u7", "ander@example.nl", "1", "other"}};
    // The first column serves as id, username and display name alike. A null address is bound as
    // an empty Param rather than as text, which keeps u5 (no address) distinct from u4 (empty
    // address).
    for (auto& u : users) {
      db.exec(
          "INSERT INTO users (id, username, password_hash, display_name, role, active, email) "
          "VALUES (?1, ?1, 'x', ?1, 'Boekhouder', ?2, ?3)",
          {u[0], std::stoi(u[2]), u[1] ? db::Param(u[1]) : db::Param()});
      // Both companies use group id 'g-fin', so u7 stays out of acme's mail only if the lookup
      // filters on company as well as group.
      db.exec("INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, 'g-fin')",
              {u[3], u[0]});
    }
    set("default", "smtp_host", "127.0.0.1");
    set("default", "smtp_port", std::to_string(server.port()));
    set("default", "smtp_tls", "none");
    set("default", "smtp_from", "Korvanta <boekhouding@example.nl>");
  }
  void set(const std::string& company, const std::string& key, const std::string& value) {
    ASSERT_TRUE(db::set_setting(db.pool(), company, key, value));
  }
  // Sorted, so that tests do not depend on the order in which addresses are mailed. Duplicates are
  // kept, which lets a double mail show up.
  std::vector<std::string> recipients() {
    std::vector<std::string> out;
    for (const auto& m : server.messages()) out.push_back(m["to"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Always sends for acme, so rows of "other" and "default" matter only through the lookups.
  void send(const std::vector<Notice>& notices) {
    notify_approvers(db.pool(), kKey, "acme", notices, {std::chrono::seconds(10), ""});
  }
};

const Notice kBooking{"g-fin", "Grote boekingen", ApprovalMode::Hard,
                      BookingTarget{17, "VERKOOP", "Factuur 2024-001"}};

// Of the seven users two addresses remain: u1 and u2 collapse into anna, u3 is bram, u4 and u5
// have no usable address, u6 is inactive and u7 belongs to the other company.
TEST_F(Notify, ReachesEveryActiveMemberWithAnAddressOnce) {
  send({kBooking});
  EXPECT_EQ(recipients(), (std::vector<std::string>{"anna@example.nl", "bram@example.nl"}));
  auto messages = server.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0]["subject"], "Goedkeuring gevraagd: boeking #17 in dagboek VERKOOP");
  // A rule of the same group twice, or a notice without group: one mail per rule and member.
  send({kBooking, Notice{"", "Zonder groep", ApprovalMode::Soft, kBooking.target}, kBooking});
  // Two mails from the first send plus two for each of the two kBooking notices in the second: 2 +
  // 2 * 2 = 6. The notice without a group adds none.
  EXPECT_EQ(server.messages().size(), 6u);
}

TEST_F(Notify, TheCompanySwitchDecides) {
  const struct {
    std::optional<std::string> acme, fallback;
    bool sent;
  } cases[] = {
      {std::nullopt, std::nullopt, true},  // no row anywhere: on
      {"1", std::nullopt, true},
      {std::nullopt, "false", false},  // company default's row holds for acme
      {"TRUE", "true", false},
      {"yes", std::nullopt, false},
      {" true", std::nullopt, false},
  };
  // A running total, because the server keeps earlier messages: it goes to 2 and 4 in the first
  // two cases and stays at 4 for the other four, where a single stray mail would break the match.
  std::size_t expected = 0;
  for (const auto& c : cases) {
    // Clears the switch for all companies, so a row set by the previous case cannot decide the
    // next one.
    db.exec("DELETE FROM settings WHERE key = 'approval.notify.email'");
    if (c.acme) set("acme", "approval.notify.email", *c.acme);
    if (c.fallback) set("default", "approval.notify.email", *c.fallback);
    send({kBooking});
    // Two is the number of distinct acme addresses that the fixture leaves reachable.
    if (c.sent) expected += 2;
    EXPECT_EQ(server.messages().size(), expected)
        << c.acme.value_or("-") << " " << c.fallback.value_or("-");
  }
  // No mail server configured for the installation: nothing, even when the company has one.
  set("default", "smtp_host", "");
  set("acme", "smtp_host", "127.0.0.1");
  send({kBooking});
  EXPECT_EQ(server.messages().size(), expected);
}

// Checks the rendered text alone, without database or mail server. The booking body is compared in
// full, so any change of wording or line breaks must be repeated here; the entity forms compare
// only the lines that differ.
TEST(NotificationText, BookingAndEntityForms) {
  auto booking = notification_text("Grote boekingen", ApprovalMode::Hard, kBooking.target);
  EXPECT_EQ(booking.subject, "Goedkeuring gevraagd: boeking #17 in dagboek VERKOOP");
  EXPECT_EQ(booking.body,
            "Beste,\n\nEr staat een goedkeuringsverzoek op je te wachten.\n\nRegel: Grote "
            "boekingen\nModus: BLOKKEREND \u2014 telt niet mee tot er een beslissing is\nBoeking "
            "#17 in dagboek VERKOOP\nOmschrijving: Factuur 2024-001\n\nOpen Korvanta \u2192 "
            "Goedkeuringen om te beslissen.\n\n(Deze mail is automatisch verstuurd. Wil je geen "
            "meldingen meer? Zet 'Goedkeuringen \u2192 E-mail' uit in Instellingen.)\n");
  auto created = notification_text("Nieuwe rekeningen", ApprovalMode::Soft,
                                   EntityTarget{"ledger_account", "create", std::nullopt});
  EXPECT_EQ(created.subject, "Goedkeuring gevraagd: ledger_account-create");
  // The fragment ends in "create" directly followed by a newline, which proves that a missing id
  // leaves neither a "#" nor a trailing space.
  EXPECT_NE(created.body.find("Modus: ZACHT \u2014 verandering is al actief; jouw oordeel komt in "
                              "de audit-trail\nEntiteit: ledger_account\nBewerking: create\n"),
            std::string::npos);
  auto updated =
      notification_text("R", ApprovalMode::Soft, EntityTarget{"relation", "update", "R-9"});
  EXPECT_EQ(updated.subject, "Goedkeuring gevraagd: relation-update #R-9");
  // With an id present the same line carries the suffix, as the subject does.
  EXPECT_NE(updated.body.find("Bewerking: update #R-9\n"), std::string::npos);
}

}  // namespace
}  // namespace korvanta::approvals
