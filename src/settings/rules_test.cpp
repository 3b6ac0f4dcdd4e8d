/*
 * Checks the settings rules against tables of inputs and expected results, with no database or
 * server, since the rules depend on their arguments alone. The table tests loop over their rows
 * with EXPECT, so one failing row does not hide the next, and the streamed input tells which row
 * failed. A new edge case is usually one more row.
 */
#include "settings/rules.h"

#include <gtest/gtest.h>

namespace korvanta::settings {
namespace {

// The key is "browser_path" in each row, and the whole text is compared, line endings included.
TEST(ConfigEnv, RewritesOrAppendsTheKeyLine) {
  struct Case {
    const char* text;
    const char* value;
    const char* expected;
  } cases[] = {
      // Replaced in place; lines joined by CR LF with nothing after the last.
      {"PORT=8080\r\nbrowser_path=old\r\n", "new", "PORT=8080\r\nbrowser_path=new"},
      {"PORT=8080\nbrowser_path=old\nX=1", "new", "PORT=8080\r\nbrowser_path=new\r\nX=1"},
      // An indented line sets the key too; every such line is replaced.
      {"  browser_path=a\nbrowser_path=b\n", "c", "browser_path=c\r\nbrowser_path=c"},
      // A comment is no setting: the line is appended after the trimmed text.
      {"#browser_path=old\n\n\n", "new", "#browser_path=old\r\nbrowser_path=new\r\n"},
      // A longer key is another key.
      {"browser_path_x=1", "v", "browser_path_x=1\r\nbrowser_path=v\r\n"},
      {"", "new", "\r\nbrowser_path=new\r\n"},
      // Line breaks in the value would start a new setting: they are dropped.
      {"A=1", "C:\\b\r\nPORT=1\n", "A=1\r\nbrowser_path=C:\\bPORT=1\r\n"},
      // A CR not before LF stays in its line.
      {"browser_path=x\rA=1\n", "y", "browser_path=y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_config_env(c.text, "browser_path", c.value), c.expected) << c.text;
}

// Rows worth tracing: in "V1.2.3" only a small v is stripped, so the first piece is empty and
// reads 0, the V is consumed as its separator, and 1 and 2 fill the other places. In "1..3" the
// empty middle piece reads 0. "4294967296" is one above the 32-bit maximum and reads 0, while the
// pieces after it still count.
TEST(Version, ParsesAndCompares) {
  struct Case {
    const char* text;
    Version v;
  } cases[] = {
      {"v1.2.3", {1, 2, 3}},       {"1.2", {1, 2, 0}},          {"0.95.47-rc1", {0, 95, 47}},
      {"V1.2.3", {0, 1, 2}},       {"", {0, 0, 0}},             {" vv2.0.1 ", {2, 0, 1}},
      {"1..3", {1, 0, 3}},         {"4294967296.1.1", {0, 1, 1}}, {"4294967295", {4294967295u, 0, 0}},
      {"1.2.3.4", {1, 2, 3}},
  };
  // The equality used here comes with the defaulted three-way comparison of Version.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;

  // These rows are chosen around the present kVersion, 0.95.47. Raising kVersion can turn them: at
  // 0.95.48 the first row is no longer newer.
  struct Cmp {
    const char* latest;
    bool newer;
  } cmps[] = {{"0.95.48", true},  {"0.95.47", false}, {"0.95.47-beta", false}, {"v0.96", true},
              {"1", true},        {"0.100.0", true},  {"0.95.9", false},       {"", false}};
  for (const auto& c : cmps) EXPECT_EQ(update_available(kVersion, c.latest), c.newer) << c.latest;
}

// The two flags are independent: "smtp_host" is admin only, "webhook_token" masked only,
// "smtp_password" both. "Smtp_host" shows that case counts.
TEST(SettingKeys, AdminAndMasked) {
  struct Case {
    const char* key;
    bool admin, masked;
  } cases[] = {
      {"smtp_host", true, false},          {"smtp_password", true, true},
      {"backup_anything", true, false},    {"backup_encryption_password", true, true},
      {"company_mode", true, false},       {"company_mode_x", false, false},
      {"company_size_x", true, false},     {"kvk_api_key", true, true},
      {"integrations_master_key", true, true}, {"update_check_url", true, false},
      {"update_check_enabled", true, false},   {"notification_email", true, false},
      {"session_duration_hours", true, false}, {"public_base_url", true, false},
      {"monitor.last_backup_at", true, false}, {"ob_deadline_notified_2024", true, false},
      {"ui_density", false, false},        {"debtor_account_pattern", false, false},
      {"Smtp_host", false, false},         {"webhook_token", false, true},
      {"client_secret", false, true},      {"mailbox_imap_password", true, true},
      {"password", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_admin_setting(c.key), c.admin) << c.key;
    EXPECT_EQ(is_masked_setting(c.key), c.masked) << c.key;
  }
}

TEST(CountryProfile, NormalisesTheCode) {
  struct Case {
    const char* stored;
    const char* code;
    const char* name;
    const char* preset;
    std::size_t forms;
  } cases[] = {
      {"be", "BE", "België", "be_mar", 5},       {" nl ", "NL", "Nederland", "nl_decimaalstelsel", 9},
      {"uk", "GB", "United Kingdom", "uk_generic", 5}, {"Gb", "GB", "United Kingdom", "uk_generic", 5},
      {"xx", "XX", "XX", "generic", 0},          {"", "", "", "generic", 0},
      {"\u00a0de\t", "DE", "Deutschland", "de_skr03", 8},
  };
  for (const auto& c : cases) {
    auto p = country_profile_for(c.stored);
    EXPECT_EQ(p.country_code, c.code) << c.stored;
    EXPECT_EQ(p.country_name, c.name) << c.stored;
    EXPECT_EQ(p.account_code_preset, c.preset) << c.stored;
    EXPECT_EQ(p.legal_forms.size(), c.forms) << c.stored;
  }
  auto fallback = country_profile_for("xx");
  EXPECT_EQ(fallback.currency, "EUR");
  EXPECT_EQ(fallback.locale_default, "en-GB");
  // Going through pointers checks the four members in place, without copying them.
  for (auto* m : {&fallback.tax_module, &fallback.tax_module_status, &fallback.audit_export,
                  &fallback.audit_export_status})
    EXPECT_EQ(*m, "none");
  // GB has the audit export "none" like the fallback, but its status is "planned"; this keeps the
  // two apart.
  EXPECT_EQ(country_profile_for("GB").audit_export_status, "planned");
}

// The path holds quotation marks of its own around x. Each comes out doubled, while the marks that
// enclose the whole path come out as three.
TEST(RestartScript, DoublesQuotesInThePath) {
  EXPECT_EQ(restart_script_text(R"(C:\Pro "x"\k.exe)"),
            "WScript.Sleep 2500\r\nSet objShell = CreateObject(\"WScript.Shell\")\r\n"
            "objShell.Run \"\"\"C:\\Pro \"\"x\"\"\\k.exe\"\"\", 0, False\r\n");
  EXPECT_EQ(restart_script_name(4242), "korvanta_restart_4242.vbs");
}

}  // namespace
}  // namespace korvanta::settings
