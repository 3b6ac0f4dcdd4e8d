-- The first characters of the raw key, to find its row before the one hash check.

ALTER TABLE api_keys ADD COLUMN key_prefix TEXT;
CREATE INDEX IF NOT EXISTS idx_api_keys_prefix ON api_keys (key_prefix) WHERE key_prefix IS NOT NULL;
