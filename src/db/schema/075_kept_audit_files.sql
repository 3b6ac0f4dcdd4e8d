-- The files of audit rows kept at a stop that a start has written into the log, by the SHA-256
-- of their bytes, stored in the transaction that writes their rows: a start that finds the same
-- file again (a kill came between that commit and the file's removal, or a copy was put back)
-- removes it without writing its rows a second time.
CREATE TABLE IF NOT EXISTS audit_kept_files (
    sha256 TEXT PRIMARY KEY NOT NULL,
    written_at TEXT NOT NULL,
    rows_written INTEGER NOT NULL,
    rows_given_up INTEGER NOT NULL
);
