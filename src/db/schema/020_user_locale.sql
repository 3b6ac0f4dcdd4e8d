-- The locale by which the user interface formats dates, numbers and amounts.

ALTER TABLE users ADD COLUMN locale TEXT NOT NULL DEFAULT 'nl-NL';
