-- The rate frozen at posting, and each line's amount in the base currency.

ALTER TABLE transactions ADD COLUMN exchange_rate TEXT;
ALTER TABLE transaction_lines ADD COLUMN base_amount TEXT;
