/*
 * Holds the results that the report workers fill and the schemas that turn them into JSON. A
 * worker builds a line or report, often by listing its values in member order, and adds the totals
 * as it goes; the schema then names what is written. Reordering struct members therefore means
 * checking the places that fill them by position, since neighbouring amounts share one type and a
 * swap would still compile.
 */
#pragma once
// The answers of the report routes, member by member in the order they are written. Amounts are
// exact decimals written as their own text (their scale kept, a sum of nothing "0").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "json/record.h"
#include "ledger/ledger_records.h"

namespace korvanta::reports {

struct BalanceSheetLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // never negative: a liability's balance without its sign
};
struct BalanceSheet {
  std::string company_id;
  std::string date;
  std::vector<BalanceSheetLine> assets;
  std::vector<BalanceSheetLine> liabilities;
  core::Decimal total_assets;
  core::Decimal total_liabilities;
};

struct ProfitLossLine {
  std::string account_id;
  std::string description;
  // With the sign gone, only the list that holds the line, revenue or expenses, tells income from
  // cost.
  core::Decimal amount;  // the balance without its sign
  std::optional<std::string> category;  // left out of the answer when the account has none
};
struct ProfitLoss {
  std::string company_id;
  std::string from_date;
  std::string to_date;
  std::vector<ProfitLossLine> revenue;
  std::vector<ProfitLossLine> expenses;
  core::Decimal total_revenue;
  core::Decimal total_expenses;
  core::Decimal net_result;
};

// What one relation has open on the receivable or payable accounts.
struct OpenBalanceLine {
  std::string relation_id;
  std::optional<std::string> relation_name;  // null without a relations row
  core::Decimal debit;
  core::Decimal credit;
  // Debit less credit for debtors, credit less debit for creditors, so a positive figure is what
  // is still open on either side. A creditor with debit 40 and credit 100 shows 60; with debit 100
  // and credit 40 it shows -60. A relation that comes to zero gets no line.
  core::Decimal balance;
};
struct OpenBalanceReport {
  std::string type;  // "debtors" or "creditors"
  std::int32_t fiscal_year = 0;
  std::vector<OpenBalanceLine> items;
  // Sums the signed balances, so 100 for one relation and -60 for another give 40.
  core::Decimal total_open;
};

// Serves both as the running sums of one relation and as the totals of the whole report. An age of
// 30 days falls in the first bracket, 31 in the second, 90 in the third and 91 in the last. Each
// posted line is added to one bracket and to total, so total equals the four together. A new
// bracket must also join the member list in add_buckets, or its report total stays zero.
struct AgingBuckets {
  core::Decimal bucket_0_30;
  core::Decimal bucket_31_60;
  core::Decimal bucket_61_90;
  core::Decimal bucket_90_plus;
  core::Decimal total;
};
// Repeats the members of AgingBuckets flat, so that the brackets stand beside the relation in the
// answer instead of in a nested object.
struct AgingItem {
  std::string relation_id;
  std::optional<std::string> relation_name;
  core::Decimal bucket_0_30;
  core::Decimal bucket_31_60;
  core::Decimal bucket_61_90;
  core::Decimal bucket_90_plus;
  core::Decimal total;
};
struct AgingReport {
  std::string type;
  std::int32_t fiscal_year = 0;
  std::string date;  // the day the ages are counted to
  // A line on the opposite side counts as negative in the bracket of its own date. For a debtor, a
  // debit of 100 from 70 days ago and a credit of 40 today give 100 in 61 to 90, -40 in 0 to 30
  // and a total of 60.
  std::vector<AgingItem> items;
  // Covers the listed items only. A relation whose total is zero is skipped even with 100 in one
  // bracket and -100 in another, so those amounts are missing from these brackets too.
  AgingBuckets totals;
};

struct AnnualAccounts {
  // Set by this initialiser alone; annual_accounts() does not assign it, so without the default
  // the answer would carry an empty type.
  std::string type = "annual_accounts";
  std::string company_id;
  // Holds the company id when the lookup gives no name.
  std::string company_name;
  std::int32_t fiscal_year = 0;
  // Taken after all the parts are computed, so it marks the end of the work.
  std::string generated_at;  // RFC 3339, local time with its offset
  ledger::TrialBalance trial_balance;
  BalanceSheet balance_sheet;
  ProfitLoss profit_loss;
  OpenBalanceReport debtors;
  OpenBalanceReport creditors;
};

}  // namespace korvanta::reports

namespace korvanta {

// The schema decides the key and whether a member is written at all: one added to the struct but
// not listed here stays out of the answer.
template <>
inline constexpr auto json::schema<reports::BalanceSheetLine> = json::record(
    "BalanceSheetLine", json::req(&reports::BalanceSheetLine::account_id, "account_id"),
    json::req(&reports::BalanceSheetLine::description, "description"),
    json::req(&reports::BalanceSheetLine::amount, "amount"));
template <>
inline constexpr auto json::schema<reports::BalanceSheet> = json::record(
    "BalanceSheet", json::req(&reports::BalanceSheet::company_id, "company_id"),
    json::req(&reports::BalanceSheet::date, "date"),
    json::req(&reports::BalanceSheet::assets, "assets"),
    json::req(&reports::BalanceSheet::liabilities, "liabilities"),
    json::req(&reports::BalanceSheet::total_assets, "total_assets"),
    json::req(&reports::BalanceSheet::total_liabilities, "total_liabilities"));

// omit() is what drops the key for an empty category; relation_name further down is optional
// without it and so appears as null.
template <>
inline constexpr auto json::schema<reports::ProfitLossLine> = json::record(
    "ProfitLossLine", json::req(&reports::ProfitLossLine::account_id, "account_id"),
    json::req(&reports::ProfitLossLine::description, "description"),
    json::req(&reports::ProfitLossLine::amount, "amount"),
    json::opt(&reports::ProfitLossLine::category, "category").omit());
template <>
inline constexpr auto json::schema<reports::ProfitLoss> = json::record(
    "ProfitLoss", json::req(&reports::ProfitLoss::company_id, "company_id"),
    json::req(&reports::ProfitLoss::from_date, "from_date"),
    json::req(&reports::ProfitLoss::to_date, "to_date"),
    json::req(&reports::ProfitLoss::revenue, "revenue"),
    json::req(&reports::ProfitLoss::expenses, "expenses"),
    json::req(&reports::ProfitLoss::total_revenue, "total_revenue"),
    json::req(&reports::ProfitLoss::total_expenses, "total_expenses"),
    json::req(&reports::ProfitLoss::net_result, "net_result"));

template <>
inline constexpr auto json::schema<reports::OpenBalanceLine> = json::record(
    "OpenBalanceLine", json::req(&reports::OpenBalanceLine::relation_id, "relation_id"),
    json::opt(&reports::OpenBalanceLine::relation_name, "relation_name"),
    json::req(&reports::OpenBalanceLine::debit, "debit"),
    json::req(&reports::OpenBalanceLine::credit, "credit"),
    json::req(&reports::OpenBalanceLine::balance, "balance"));
template <>
inline constexpr auto json::schema<reports::OpenBalanceReport> = json::record(
    "OpenBalanceReport", json::req(&reports::OpenBalanceReport::type, "type"),
    json::req(&reports::OpenBalanceReport::fiscal_year, "fiscal_year"),
    json::req(&reports::OpenBalanceReport::items, "items"),
    json::req(&reports::OpenBalanceReport::total_open, "total_open"));

template <>
inline constexpr auto json::schema<reports::AgingBuckets> = json::record(
    "AgingBuckets", json::req(&reports::AgingBuckets::bucket_0_30, "bucket_0_30"),
    json::req(&reports::AgingBuckets::bucket_31_60, "bucket_31_60"),
    json::req(&reports::AgingBuckets::bucket_61_90, "bucket_61_90"),
    json::req(&reports::AgingBuckets::bucket_90_plus, "bucket_90_plus"),
    json::req(&reports::AgingBuckets::total, "total"));
template <>
inline constexpr auto json::schema<reports::AgingItem> = json::record(
    "AgingItem", json::req(&reports::AgingItem::relation_id, "relation_id"),
    json::opt(&reports::AgingItem::relation_name, "relation_name"),
    json::req(&reports::AgingItem::bucket_0_30, "bucket_0_30"),
    json::req(&reports::AgingItem::bucket_31_60, "bucket_31_60"),
    json::req(&reports::AgingItem::bucket_61_90, "bucket_61_90"),
    json::req(&reports::AgingItem::bucket_90_plus, "bucket_90_plus"),
    json::req(&reports::AgingItem::total, "total"));
template <>
inline constexpr auto json::schema<reports::AgingReport> = json::record(
    "AgingReport", json::req(&reports::AgingReport::type, "type"),
    json::req(&reports::AgingReport::fiscal_year, "fiscal_year"),
    json::req(&reports::AgingReport::date, "date"),
    json::req(&reports::AgingReport::items, "items"),
    json::req(&reports::AgingReport::totals, "totals"));

// The nested reports are written through their own schemas, so a change to one of those shows here
// as well as on its own route. Debtors and creditors share one schema and differ by key and by
// their type member.
template <>
inline constexpr auto json::schema<reports::AnnualAccounts> = json::record(
    "AnnualAccounts", json::req(&reports::AnnualAccounts::type, "type"),
    json::req(&reports::AnnualAccounts::company_id, "company_id"),
    json::req(&reports::AnnualAccounts::company_name, "company_name"),
    json::req(&reports::AnnualAccounts::fiscal_year, "fiscal_year"),
    json::req(&reports::AnnualAccounts::generated_at, "generated_at"),
    json::req(&reports::AnnualAccounts::trial_balance, "trial_balance"),
    json::req(&reports::AnnualAccounts::balance_sheet, "balance_sheet"),
    json::req(&reports::AnnualAccounts::profit_loss, "profit_loss"),
    json::req(&reports::AnnualAccounts::debtors, "debtors"),
    json::req(&reports::AnnualAccounts::creditors, "creditors"));

}  // namespace korvanta
