-- Audit trail, document attachments, booking templates and exchange rates.

-- The audit trail is append-only (see the triggers of the append-only script).
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id TEXT NOT NULL,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    user_id TEXT,
    action TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    details TEXT,
    ip_address TEXT
);
CREATE INDEX IF NOT EXISTS idx_audit_timestamp ON audit_log (company_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_log (company_id, entity_type, entity_id);

CREATE TABLE IF NOT EXISTS documents (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    transaction_id INTEGER,
    filename TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    data BLOB,
    uploaded_at TEXT NOT NULL DEFAULT (datetime('now')),
    uploaded_by TEXT
);
CREATE INDEX IF NOT EXISTS idx_documents_tx ON documents (company_id, transaction_id);

CREATE TABLE IF NOT EXISTS booking_templates (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    journal_id TEXT NOT NULL,
    lines TEXT NOT NULL,
    is_recurring INTEGER NOT NULL DEFAULT 0,
    recurrence_interval TEXT,
    last_used TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS exchange_rates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    from_currency TEXT NOT NULL,
    to_currency TEXT NOT NULL DEFAULT 'EUR',
    rate TEXT NOT NULL,
    date TEXT NOT NULL,
    UNIQUE (from_currency, to_currency, date)
);

ALTER TABLE transactions ADD COLUMN currency TEXT NOT NULL DEFAULT 'EUR';
