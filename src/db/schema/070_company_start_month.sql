-- Every company keeps the start month of its fiscal year in a row of its own, so that a later
-- save in company default changes only the companies made after it. The companies made before
-- get the month they read today: default's row, or 1 without one.

INSERT OR IGNORE INTO settings (company_id, key, value)
SELECT c.id, 'fiscal_year_start_month',
       COALESCE((SELECT d.value FROM settings d
                 WHERE d.company_id = 'default' AND d.key = 'fiscal_year_start_month'), '1')
FROM companies c
WHERE c.id NOT IN ('default', 'system');
