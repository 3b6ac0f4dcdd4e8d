-- Look-ups by reference: a payment provider's or a bank line's text names an invoice or a
-- document number, which the matching finds among the lines without reading all of them.
CREATE INDEX IF NOT EXISTS idx_tl_invoice_ref ON transaction_lines (company_id, invoice_ref) WHERE invoice_ref IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_tl_doc_ref ON transaction_lines (company_id, doc_ref) WHERE doc_ref IS NOT NULL;
