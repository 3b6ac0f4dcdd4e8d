-- The user who asked for an approval (who stored the booking or asked for the change), kept on
-- each request so that nobody decides a request of their own.

ALTER TABLE approval_requests ADD COLUMN requested_by TEXT;
