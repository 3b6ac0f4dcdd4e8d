-- Outstanding password-reset links do not survive a restart.

UPDATE password_reset_tokens SET used = 1 WHERE used = 0;
