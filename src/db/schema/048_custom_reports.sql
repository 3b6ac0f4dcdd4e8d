-- Definitions of the custom report builder.

CREATE TABLE IF NOT EXISTS saved_reports (
    id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    report_type TEXT NOT NULL DEFAULT 'ledger' CHECK (report_type IN ('ledger', 'balance', 'profit_loss', 'analysis_pivot')),
    config_json TEXT NOT NULL DEFAULT '{}',
    visibility TEXT NOT NULL DEFAULT 'private' CHECK (visibility IN ('private', 'shared')),
    owner_user_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id),
    UNIQUE (company_id, name)
);
CREATE INDEX IF NOT EXISTS idx_saved_reports_company ON saved_reports (company_id, updated_at DESC);

CREATE TRIGGER IF NOT EXISTS trg_saved_reports_company_fk
BEFORE INSERT ON saved_reports
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
