-- The ids of deleted companies. The audit log keeps the rows of a removed company, and the rows
-- of its last changes come after the deletion (queued behind the answer, kept at a stop, the
-- deletion's own row): its company trigger takes these ids as well. The column is `id`, not
-- `company_id`, so that a company's purge, which empties every table with a company_id, leaves
-- the table alone.

CREATE TABLE IF NOT EXISTS removed_companies (
    id TEXT PRIMARY KEY NOT NULL
);

-- The companies removed before this table was kept: the ones the audit log names. It runs once:
-- the trigger below is made right after it, and a later start finds it.
INSERT OR IGNORE INTO removed_companies (id)
SELECT DISTINCT company_id FROM audit_log
WHERE NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'trg_companies_removed')
  AND company_id IS NOT NULL
  AND company_id NOT IN (SELECT id FROM companies);

CREATE TRIGGER IF NOT EXISTS trg_companies_removed
AFTER DELETE ON companies
BEGIN
    INSERT OR IGNORE INTO removed_companies (id) VALUES (OLD.id);
END;

-- The log takes the rows of a company that exists or was removed; a row of a company that never
-- existed is still refused. Made again at every start, after the first company triggers' script
-- has left the trigger of this name as it stands.
DROP TRIGGER IF EXISTS trg_audit_log_company_fk;

CREATE TRIGGER trg_audit_log_company_fk
BEFORE INSERT ON audit_log
WHEN NEW.company_id IS NOT NULL
  AND (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
  AND (SELECT 1 FROM removed_companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
