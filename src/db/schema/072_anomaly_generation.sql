-- The dashboard keeps its anomaly count per company while nothing the detection reads has
-- changed: every change to it moves the company's generation on, in the same write, and a count
-- is used only while it was made at the generation that stands (and from the same first year).
-- A company made anew under an old id starts a generation of its own.

CREATE TABLE IF NOT EXISTS anomaly_generations (
    company_id TEXT PRIMARY KEY,
    generation INTEGER NOT NULL DEFAULT 0,
    counted_generation INTEGER,
    counted_from_year INTEGER,
    counted_items INTEGER
);

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_companies
AFTER INSERT ON companies
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transactions_insert
AFTER INSERT ON transactions
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transactions_update
AFTER UPDATE ON transactions
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transactions_delete
AFTER DELETE ON transactions
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

-- A booking's lines are written with its own row (inserted or updated), which moves the
-- generation already: its lines move it once more, not once a line.
CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transaction_lines_insert
AFTER INSERT ON transaction_lines
WHEN NEW.line_nr = 1
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transaction_lines_update
AFTER UPDATE ON transaction_lines
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_transaction_lines_delete
AFTER DELETE ON transaction_lines
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_anomaly_dismissals_insert
AFTER INSERT ON anomaly_dismissals
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_anomaly_dismissals_update
AFTER UPDATE ON anomaly_dismissals
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_anomaly_dismissals_delete
AFTER DELETE ON anomaly_dismissals
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_return_status_insert
AFTER INSERT ON vat_return_status
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_return_status_update
AFTER UPDATE ON vat_return_status
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_return_status_delete
AFTER DELETE ON vat_return_status
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_codes_insert
AFTER INSERT ON vat_codes
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_codes_update
AFTER UPDATE ON vat_codes
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_vat_codes_delete
AFTER DELETE ON vat_codes
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_ledger_accounts_insert
AFTER INSERT ON ledger_accounts
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_ledger_accounts_update
AFTER UPDATE ON ledger_accounts
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (NEW.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_anomaly_generation_ledger_accounts_delete
AFTER DELETE ON ledger_accounts
BEGIN
    INSERT INTO anomaly_generations (company_id, generation) VALUES (OLD.company_id, 1)
    ON CONFLICT (company_id) DO UPDATE SET generation = generation + 1;
END;
