// Integration configuration records read from the parsed configuration value, the fallback to
// the defaults and its flag, the enumeration readers of parsed values, the list-page
// collectors, and the stored suggestion of a draft through a real database file.

#include "integrations/config_records.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "testing/database.h"
#include "testing/log_capture.h"
#include "integrations/item_collect.h"
#include "integrations/suggestion.h"
#include "json/json.h"

namespace korvanta::integrations {
namespace {

using J = nlohmann::ordered_json;

// Gives either the record written back as text or the refusal, so that one table of strings can
// cover both outcomes. Only the fault's message is compared here, without its path.
template <class T>
std::string read(const char* config) {
  auto v = json::read_value<T>(J::parse(config));
  return v ? json::to_text(*v) : "refused: " + v.error().message;
}

// Pins down which forms a record accepts. Members of an object may be absent and unknown ones such
// as shop_url are skipped, but null is refused where a plain string is expected. An array is read
// by position: "[]" suffices for the payroll record, whose members all have defaults, while
// LoketConfig refuses it because its optional members may be absent only from an object. Too many
// elements are refused as well. An enumeration is accepted as its exact name or as a map with that
// single name and null.
TEST(ConfigRecords, ReadFromTheParsedConfiguration) {
  const std::pair<std::string, std::string> rows[] = {
      {read<PayrollBookingConfig>("{}"),
       R"({"bruto_loon_account_id":"4100","sociale_lasten_kosten_account_id":"4110",)"
       R"("pensioen_kosten_account_id":"4120","vakantiegeld_kosten_account_id":"4130",)"
       R"("loonheffing_account_id":"1820","pensioen_te_betalen_account_id":"1830",)"
       R"("netto_te_betalen_account_id":"1840","vakantiegeld_reservering_account_id":"1850",)"
       R"("sociale_lasten_te_betalen_account_id":"1860","auto_confirm_mode":"never"})"},
      {read<PayrollBookingConfig>("[]").substr(0, 32), R"({"bruto_loon_account_id":"4100",)"},
      {read<PayrollBookingConfig>(R"({"bruto_loon_account_id": null})"),
       "refused: invalid type: null, expected a string"},
      {read<LoketConfig>("[]"),
       "refused: invalid length 0, expected struct LoketConfig with 2 elements"},
      {read<MollieBookingConfig>(R"({"fee_pattern": {"separate": null}, "shop_url": "x"})"),
       R"({"bank_mollie_account_id":null,"fee_account_id":null,"fee_pattern":"separate",)"
       R"("default_revenue_account_id":null,"auto_confirm_mode":"never",)"
       R"("debtors_account_id":null,"vat_code_id":null})"},
      {read<MollieBookingConfig>(R"({"fee_pattern": "Separate"})"),
       "refused: unknown variant `Separate`, expected `in_booking` or `separate`"},
      {read<MollieBookingConfig>(R"({"fee_pattern": {"separate": 1}})"),
       "refused: invalid type: integer `1`, expected unit"},
      {read<MollieBookingConfig>(R"({"fee_pattern": null})"),
       "refused: invalid type: null, expected string or map"},
      {read<WebshopBookingConfig>(R"({"auto_confirm_mode": {}})"),
       "refused: invalid value: map, expected map with a single key"},
      {read<WebshopBookingConfig>(R"({"auto_confirm_mode": {"always": null}})"),
       R"({"bank_webshop_account_id":null,"default_revenue_account_id":null,)"
       R"("vat_account_id":null,"auto_confirm_mode":"always","revenue_21_account_id":null,)"
       R"("revenue_9_account_id":null,"revenue_0_account_id":null})"},
      {read<WooConfig>(R"({"shop_url": 5})"),
       "refused: invalid type: integer `5`, expected a string"},
      {read<StripePayoutConfig>(R"(["A", "B"])"),
       R"({"bank_account_id":"A","bank_stripe_account_id":"B"})"},
      {read<StripeBookingConfig>(R"(["A", "B"])"),
       "refused: invalid length 2, expected struct StripeBookingConfig with 8 elements"},
      {read<StripePayoutConfig>(R"(["A", "B", "C"])"), "refused: trailing characters"},
      {read<ShopifyConfig>(R"({"mock_base_url": ""})"),
       R"({"shop_domain":null,"mock_base_url":""})"},
      {read<PipedriveConfig>("null"),
       "refused: invalid type: null, expected struct PipedriveConfig"},
      {read<EmployesConfig>(R"("x")"),
       "refused: invalid type: string \"x\", expected struct EmployesConfig"},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
}

// A fault costs only the record that reads the faulty member. The same object is read as two
// records, and just the one that knows that member falls back.
TEST(ConfigRecords, AFallbackIsFlaggedAndLoggedWithoutTheValues) {
  // Must exist before the first read, since the warning is written during read_config.
  testing::LogCapture log("korvanta::integrations", spdlog::level::trace);
  const J config = J::parse(R"({"bank_mollie_account_id": "1100", "auto_confirm_mode": "sometimes",
                                "bank_account_id": "1010"})");
  // "sometimes" is no AutoConfirmMode, so the whole record is refused, including the valid account
  // "1100".
  auto booking = read_config<MollieBookingConfig>("int-7", config);
  EXPECT_TRUE(booking.fallback);
  EXPECT_EQ(booking.value, MollieBookingConfig{});  // no account survives a fallback
  // The settlement record has no auto_confirm_mode and skips it, so "1010" is still read from the
  // same object.
  auto settlement = read_config<MollieSettlementConfig>("int-7", config);
  EXPECT_FALSE(settlement.fallback);
  EXPECT_EQ(settlement.value.bank_account_id, "1010");
  auto warnings = log.at(spdlog::level::warn);
  // Exactly one warning also shows that the successful settlement read logged none. ASSERT stops
  // the test here, because the next lines index the first element.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "integration int-7: configuration unreadable as MollieBookingConfig at member "
            "auto_confirm_mode, using its defaults");
  EXPECT_EQ(warnings[0].text.find("sometimes"), std::string::npos);

  // The same rule for Stripe: "monthly" is no FeePattern, so the booking record loses account
  // "1105", while the payout record below reads it from equal text.
  auto stripe = read_config<StripeBookingConfig>("int-8", J::parse(R"({"fee_pattern":"monthly",
      "bank_stripe_account_id":"1105","bank_account_id":"1010"})"));
  EXPECT_TRUE(stripe.fallback);
  EXPECT_FALSE(stripe.value.bank_stripe_account_id);
  auto payout = read_config<StripePayoutConfig>("int-8", J::parse(R"({"fee_pattern":"monthly",
      "bank_stripe_account_id":"1105","bank_account_id":"1010"})"));
  EXPECT_FALSE(payout.fallback);
  EXPECT_EQ(payout.value.bank_stripe_account_id, "1105");
}

TEST(ConfigRecords, StripeBookingTurnsIntoThePaymentBookingOfBothProviders) {
  // Every text differs and both enumerations are set to something other than their default, so a
  // swapped or dropped member would show in the comparison. The "x" is default_revenue, which has
  // no place in the result.
  StripeBookingConfig s{"1105", "4310", "8000", FeePattern::Separate, "x", AutoConfirmMode::Always,
                        "13000", "21uit"};
  EXPECT_EQ(to_payment_booking(s), (MollieBookingConfig{"1105", "4310", FeePattern::Separate,
                                                        "8000", AutoConfirmMode::Always, "13000",
                                                        "21uit"}));
}

// GoogleTest builds a new fixture object for each test, so each test gets its own database member
// and must insert the rows it reads.
class OnDatabase : public ::testing::Test {
 protected:
  testing::CompanyDatabase db;
};

// One stored object serves two records: the connection record takes SA-9 and the payroll record
// takes "1845", each skipping the other's member without falling back.
TEST_F(OnDatabase, ConfigRecordsStoredConfigurationThroughTheDatabase) {
  db.exec(
      "INSERT INTO integrations (id, company_id, provider, name, credentials_encrypted, "
      "config_json, created_at, updated_at) VALUES ('i1', 'acme', 'loket', 'Loket', X'00', ?1, "
      "'2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')",
      {R"({"salary_administration_id":"SA-9","netto_te_betalen_account_id":"1845"})"});
  const J config = J::parse(*db.text("SELECT config_json FROM integrations WHERE id = 'i1'"));
  auto loket = read_config<LoketConfig>("i1", config);
  EXPECT_FALSE(loket.fallback);
  EXPECT_EQ(loket.value.salary_administration_id, "SA-9");
  auto payroll = read_config<PayrollBookingConfig>("i1", config);
  EXPECT_FALSE(payroll.fallback);
  EXPECT_EQ(payroll.value.netto_te_betalen_account_id, "1845");
  // Not in the stored object, so the default fills it even though a sibling member was configured.
  EXPECT_EQ(payroll.value.loonheffing_account_id, "1820");
}

// The enumeration reader used on its own, with no record around it. Names are matched by case, so
// "Always" is refused, and a number is not taken as an index into the names.
TEST(EnumFromParsedValue, NamesMapsAndOtherValues) {
  auto mode = [](const char* v) -> std::string {
    auto m = json::enum_from_value<AutoConfirmMode>(J::parse(v));
    return m ? std::string(json::name_of(*m)) : m.error();
  };
  EXPECT_EQ(mode(R"("green_only")"), "green_only");
  EXPECT_EQ(mode(R"({"always": null})"), "always");
  EXPECT_EQ(mode("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(mode("2"), "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(mode("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(mode(R"("Always")"),
            "unknown variant `Always`, expected one of `never`, `green_only`, `always`");
}

TEST(ItemCollectors, KeepOrderSkipItemsWithoutATextId) {
  // The second item has a number as its id and is left out by both collectors, so four items give
  // three results. The last one has an empty id, which is still text, and stays.
  std::vector<J> items = {J::parse(R"({"status":"paid","id":"tr_1","amount":{"value":"1.00"}})"),
                          J::parse(R"({"id":7,"status":"paid"})"),
                          J::parse(R"({"id":"tr_2","reference":5})"),
                          J::parse(R"({"id":"","status":"","reference":"R-1"})")};
  auto statuses = collect_item_statuses(items);
  ASSERT_EQ(statuses.size(), 3u);
  // The third member is the whole item as text with its members in the order received, status
  // before id. This depends on the ordered JSON type.
  EXPECT_EQ(
      statuses[0],
      (ItemStatus{"tr_1", "paid", R"({"status":"paid","id":"tr_1","amount":{"value":"1.00"}})"}));
  // A missing status becomes "unknown", whereas the empty status of the last item is kept as it
  // is.
  EXPECT_EQ(statuses[1].status, "unknown");
  EXPECT_EQ(statuses[2].id, "");
  EXPECT_EQ(statuses[2].status, "");
  auto refs = collect_item_references(items);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[1].reference, "");  // a number is no reference
  EXPECT_EQ(refs[2].reference, "R-1");
}

TEST_F(OnDatabase, SuggestionStoredFormRoundTripsThroughTheDatabase) {
  // The amounts are written with different scales on purpose of comparison: "0.00" and "0" must
  // each come back in the text as given.
  SuggestedBooking s{
      "2025-03-04",
      "Mollie betaling tr_1",
      {{"1105", *core::Decimal::parse("12.50"), *core::Decimal::parse("0.00"), "Betaling", {}, {}, {}},
       {"8000", *core::Decimal::parse("0"), *core::Decimal::parse("12.50"), "Omzet", "rel-1", {}, {}}},
      {}};
  const std::string text = json::to_text(s);
  // Optional members without a value are left out of a line, so only the second line shows
  // relation_id, but an empty issues list is still written. The reader needs it, as the first
  // fault below shows.
  EXPECT_EQ(text,
            R"({"date":"2025-03-04","description":"Mollie betaling tr_1","lines":[)"
            R"({"account_id":"1105","debit":"12.50","credit":"0.00","description":"Betaling"},)"
            R"({"account_id":"8000","debit":"0","credit":"12.50","description":"Omzet",)"
            R"("relation_id":"rel-1"}],"issues":[]})");
  db.exec(
      "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
      "event_type, payload_json, processed_at, suggested_lines_json) VALUES ('e1', 'i1', 'acme',"
      " 'mollie', 'tr_1', 'payment', '{}', '2025-03-04T10:00:00Z', ?1)",
      {text});
  auto back = json::read_whole<SuggestedBooking>(
      *db.text("SELECT suggested_lines_json FROM integration_events WHERE id = 'e1'"));
  // ASSERT, because the next line dereferences the result; on failure the fault's text is printed.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);

  // Unlike the helper for configurations, this one compares the full text of the fault, with path
  // and position.
  auto fault = [](const char* t) {
    auto v = json::read_whole<SuggestedBooking>(t);
    return v ? std::string("read") : v.error().text();
  };
  // Column 41 is the closing brace, the first point at which the field is known to be missing.
  EXPECT_EQ(fault(R"({"date":"d","description":"x","lines":[]})"),
            "missing field `issues` at line 1 column 41");
  // Amounts must be strings: a bare 12.5 is refused, and column 69 is its last digit.
  EXPECT_EQ(fault(R"({"date":"d","description":"x","lines":[{"account_id":"1","debit":12.5,)"
                  R"("credit":"0","description":"y"}],"issues":[]})"),
            "lines[0].debit: invalid type: floating point `12.5`, expected a Decimal type "
            "representing a fixed-point number at line 1 column 69");
  // The positional form is read too, and an amount may have an exponent. The line has six of its
  // seven elements, so the last may be left off.
  EXPECT_EQ(fault(R"(["d","x",[["1","1e3","0","y",null,null]],[]])"), "read");
  // With four elements the line is too short. The path uses indexes instead of names here: [2] is
  // the list of lines and [0] its first line.
  EXPECT_EQ(fault(R"(["d","x",[["1","1e3","0","y"]],[]])"),
            "[2][0]: invalid length 4, expected struct SuggestedLine with 7 elements at line 1 "
            "column 29");
}

}  // namespace
}  // namespace korvanta::integrations
