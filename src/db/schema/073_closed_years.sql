-- A year closed by the year-end close keeps a row naming the bookings the close wrote: its
-- closing booking (the result to equity) and the opening booking of the next year, when it
-- wrote one. The year stays closed by this row, whatever journal a setting names later, and a
-- reopen removes exactly these bookings.

CREATE TABLE IF NOT EXISTS closed_years (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    closing_transaction_id INTEGER NOT NULL,
    opening_transaction_id INTEGER,
    closed_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, fiscal_year)
);

CREATE TRIGGER IF NOT EXISTS trg_closed_years_company_fk
BEFORE INSERT ON closed_years
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;

-- The years closed before this table was kept: each year whose closing booking stands in the
-- memo journal the settings name now (the company's own, else default's, else MEMO), with the
-- next year's opening booking in the opening journal they name (else BEGIN). It runs once: the
-- index below is made right after it, and a later start finds it.
INSERT OR IGNORE INTO closed_years (company_id, fiscal_year, closing_transaction_id, opening_transaction_id)
SELECT t.company_id, t.fiscal_year, MIN(t.id),
       (SELECT MIN(o.id) FROM transactions o
        WHERE o.company_id = t.company_id AND o.fiscal_year = t.fiscal_year + 1
          AND o.description = 'Opening balance ' || (t.fiscal_year + 1)
          AND o.journal_id = COALESCE(
              (SELECT value FROM settings WHERE company_id = t.company_id AND key = 'opening_journal'),
              (SELECT value FROM settings WHERE company_id = 'default' AND key = 'opening_journal'),
              'BEGIN'))
FROM transactions t
WHERE NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_closed_years_closing')
  AND t.description = 'Year-end closing ' || t.fiscal_year || ' - result to equity'
  AND t.journal_id = COALESCE(
      (SELECT value FROM settings WHERE company_id = t.company_id AND key = 'memo_journal'),
      (SELECT value FROM settings WHERE company_id = 'default' AND key = 'memo_journal'),
      'MEMO')
GROUP BY t.company_id, t.fiscal_year;

CREATE INDEX IF NOT EXISTS idx_closed_years_closing ON closed_years (company_id, closing_transaction_id);
