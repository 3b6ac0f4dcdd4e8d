-- An account card reads one year's bookings in date order and stops after its page: the
-- bookings of a year in that order, so that a page's cost does not grow with the years before.

CREATE INDEX IF NOT EXISTS idx_transactions_year_date ON transactions (company_id, fiscal_year, date, id);
