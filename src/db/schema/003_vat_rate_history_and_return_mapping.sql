-- Validity periods of VAT rates, and the mapping of accounts to the boxes of the VAT return.

CREATE TABLE IF NOT EXISTS vat_rate_periods (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id TEXT NOT NULL,
    vat_code_id TEXT NOT NULL,
    rate TEXT NOT NULL,
    valid_from TEXT NOT NULL,
    valid_to TEXT,
    description TEXT,
    FOREIGN KEY (company_id, vat_code_id) REFERENCES vat_codes (company_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_vat_rate_periods ON vat_rate_periods (company_id, vat_code_id, valid_from);

CREATE TABLE IF NOT EXISTS ob_rubriek_mapping (
    company_id TEXT NOT NULL,
    rubriek TEXT NOT NULL,
    account_id TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (company_id, rubriek, account_id)
)
