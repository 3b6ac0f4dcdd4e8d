-- A closed year's row names the next year's opening only while that booking stands: whatever
-- deletes it (the delete route, a bulk delete, an audit file read in over it) clears the name in
-- the same write, so that a later close of the year finds no opening and writes it again. A
-- trigger rather than a foreign key: ON DELETE SET NULL on (company_id, opening_transaction_id)
-- would null the company as well. The closing booking lies in the closed year itself, which no
-- delete reaches.

CREATE TRIGGER IF NOT EXISTS trg_closed_years_opening_deleted
AFTER DELETE ON transactions
BEGIN
    UPDATE closed_years SET opening_transaction_id = NULL
    WHERE company_id = OLD.company_id AND opening_transaction_id = OLD.id;
END;

-- Moved into another year by an edit, it is no longer the next year's opening: the name goes as
-- well, so that the close writes the opening again and a reopen leaves the moved booking alone.
CREATE TRIGGER IF NOT EXISTS trg_closed_years_opening_moved
AFTER UPDATE OF fiscal_year ON transactions
WHEN NEW.fiscal_year IS NOT OLD.fiscal_year
BEGIN
    UPDATE closed_years SET opening_transaction_id = NULL
    WHERE company_id = OLD.company_id AND opening_transaction_id = OLD.id;
END;

-- The names left behind by deletes and edits of before the triggers. Once they are cleared it
-- finds none, so a later start changes nothing.
UPDATE closed_years SET opening_transaction_id = NULL
WHERE opening_transaction_id IS NOT NULL
  AND NOT EXISTS (SELECT 1 FROM transactions t
                  WHERE t.company_id = closed_years.company_id
                    AND t.id = closed_years.opening_transaction_id
                    AND t.fiscal_year = closed_years.fiscal_year + 1);
