-- The booking lines had the index on (company, account) twice, under two names: every line
-- written kept both up to date. The second goes.

DROP INDEX IF EXISTS idx_tl_account_year;
