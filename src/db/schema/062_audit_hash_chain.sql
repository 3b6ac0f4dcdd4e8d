-- The hash chain of the audit log: each row's hash covers the previous row's hash.

ALTER TABLE audit_log ADD COLUMN prev_hash TEXT;
ALTER TABLE audit_log ADD COLUMN row_hash TEXT;
