-- The accountant's status of each client, and the time spent per client.

ALTER TABLE companies ADD COLUMN workflow_status TEXT NOT NULL DEFAULT 'active' CHECK (workflow_status IN ('active', 'intake', 'awaiting_data', 'in_progress', 'ready_for_review', 'approved', 'submitted', 'closed'));
ALTER TABLE companies ADD COLUMN workflow_status_at TEXT;
ALTER TABLE companies ADD COLUMN workflow_status_by TEXT;
ALTER TABLE companies ADD COLUMN workflow_note TEXT;
CREATE INDEX IF NOT EXISTS idx_companies_workflow_status ON companies (workflow_status);

CREATE TABLE IF NOT EXISTS time_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id TEXT NOT NULL,
    user_id TEXT,
    action TEXT NOT NULL,
    minutes INTEGER NOT NULL CHECK (minutes >= 0),
    note TEXT,
    entry_date TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_time_entries_company_date ON time_entries (company_id, entry_date);
CREATE INDEX IF NOT EXISTS idx_time_entries_user ON time_entries (user_id);

CREATE TRIGGER IF NOT EXISTS trg_time_entries_company_fk
BEFORE INSERT ON time_entries
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
