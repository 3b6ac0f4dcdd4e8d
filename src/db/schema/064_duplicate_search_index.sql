-- The lines of one account with one amount: the duplicate search of a new booking starts from
-- them instead of from every booking of its week.

CREATE INDEX IF NOT EXISTS idx_tl_account_amount ON transaction_lines (company_id, account_id, amount);
