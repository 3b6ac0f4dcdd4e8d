-- The provider account an event came from, as a mark keyed under the installation's master key
-- (never the credentials or a plain hash of them), kept beside the draft rather than in its
-- suggestion so that no answer carries it and an event stored before its draft keeps it. The
-- index serves the check that an event booked through another integration of the same account
-- is not proposed again.

ALTER TABLE integration_events ADD COLUMN account_mark TEXT;
CREATE INDEX IF NOT EXISTS idx_integration_events_account_mark ON integration_events (company_id, account_mark, external_id, event_type) WHERE account_mark IS NOT NULL;
