#include "reports/defaults.h"
#include "reports/reports.h"
#include "reports/repository.h"

namespace korvanta::reports {

core::Result<AnnualAccounts> annual_accounts(db::Executor& ex, const ReportPeriodQuery& q) {
  AnnualAccounts out;
  out.company_id = report_company(q.company_id);
  KORVANTA_TRY(year, report_year(ex, out.company_id, q.fiscal_year));
  out.fiscal_year = year;
  KORVANTA_TRY(name, storage::company_name(ex, out.company_id));
  out.company_name = name.value_or(out.company_id);
  // Each report gets the record as it was read and applies its own defaults, so that every
  // part equals what its own route answers for the same query string. The three statements
  // share one read of the year's lines, so they also agree with each other.
  KORVANTA_TRY(st, statements(ex, q));
  KORVANTA_TRY(deb, debtors(ex, q));
  KORVANTA_TRY(cred, creditors(ex, q));
  out.generated_at = core::rfc3339_local(core::now());
  out.trial_balance = std::move(st.trial_balance);
  out.balance_sheet = std::move(st.balance_sheet);
  out.profit_loss = std::move(st.profit_loss);
  out.debtors = std::move(deb);
  out.creditors = std::move(cred);
  return out;
}

}  // namespace korvanta::reports
