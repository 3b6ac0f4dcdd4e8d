-- The client portal: private bookings, uploads by the client and invitations by link.

ALTER TABLE transactions ADD COLUMN is_private INTEGER NOT NULL DEFAULT 0 CHECK (is_private IN (0, 1));
CREATE INDEX IF NOT EXISTS idx_transactions_private ON transactions (company_id, is_private) WHERE is_private = 1;
ALTER TABLE mailbox_messages ADD COLUMN source TEXT NOT NULL DEFAULT 'imap' CHECK (source IN ('imap', 'client_upload'));

CREATE TABLE IF NOT EXISTS user_invites (
    token TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    email TEXT NOT NULL,
    display_name TEXT NOT NULL,
    group_ids_json TEXT NOT NULL DEFAULT '[]',
    invited_by TEXT,
    expires_at TEXT NOT NULL,
    used_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_user_invites_email ON user_invites (email);

CREATE TRIGGER IF NOT EXISTS trg_user_invites_company_fk
BEFORE INSERT ON user_invites
WHEN (SELECT 1 FROM companies WHERE id = NEW.company_id) IS NULL
BEGIN
    SELECT RAISE(ABORT, 'company_id does not reference an existing company');
END;
