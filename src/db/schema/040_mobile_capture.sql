-- What the user typed with a phone capture; the photo is the message's attachment.

CREATE TABLE IF NOT EXISTS mobile_captures (
    mailbox_message_id INTEGER PRIMARY KEY,
    company_id TEXT NOT NULL,
    amount TEXT,
    currency TEXT NOT NULL DEFAULT 'EUR',
    category TEXT,
    receipt_date TEXT,
    notes TEXT,
    captured_at TEXT NOT NULL DEFAULT (datetime('now')),
    captured_by TEXT,
    FOREIGN KEY (mailbox_message_id) REFERENCES mailbox_messages (id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_mobile_captures_company ON mobile_captures (company_id);

CREATE TRIGGER IF NOT EXISTS trg_mobile_captures_company_fk
BEFORE INSERT ON mobile_captures
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
