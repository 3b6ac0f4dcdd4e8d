-- Indexes for open items and the lines of one booking.

CREATE INDEX IF NOT EXISTS idx_tl_relation_invoice ON transaction_lines (company_id, relation_id, invoice_ref) WHERE invoice_ref IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_tl_transaction ON transaction_lines (company_id, transaction_id);

ANALYZE;
