-- The lines a run read and left out (a bank-data line whose date does not read), as the JSON
-- array of {provider_id, reason} the run answered; NULL for a run that left nothing out.

ALTER TABLE integration_runs ADD COLUMN lines_skipped_json TEXT;
