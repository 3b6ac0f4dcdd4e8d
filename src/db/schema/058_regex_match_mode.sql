-- How the patterns of a bank match rule are read: LIKE wildcards or a regular expression.

ALTER TABLE bank_match_rules ADD COLUMN match_mode TEXT NOT NULL DEFAULT 'like' CHECK (match_mode IN ('like', 'regex'));
