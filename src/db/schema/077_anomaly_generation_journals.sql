-- The anomaly detection leaves out the bookings of opening journals: a journal's type changed
-- moves the company's generation on, as a change of a booking does.

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_journals_update
AFTER UPDATE OF journal_type ON journals
WHEN OLD.journal_type IS NOT NEW.journal_type
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;
