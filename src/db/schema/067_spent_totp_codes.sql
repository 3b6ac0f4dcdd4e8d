-- The time step of the last second-factor code accepted for the user. A code of that step or an
-- earlier one is spent: it is refused again, also by a server started after it was accepted.
ALTER TABLE users ADD COLUMN totp_last_step INTEGER;
