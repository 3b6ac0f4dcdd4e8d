-- The core of the bookkeeping: companies, master data, the fiscal calendar, bookings and users.
-- Tenant tables get their company triggers from later scripts.

CREATE TABLE IF NOT EXISTS companies (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    tax_registration_country TEXT NOT NULL DEFAULT 'NL',
    tax_ident TEXT,
    street TEXT,
    city TEXT,
    postal_code TEXT,
    country TEXT NOT NULL DEFAULT 'NL',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS relations (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    contact TEXT,
    telephone TEXT,
    fax TEXT,
    email TEXT,
    website TEXT,
    commerce_nr TEXT,
    tax_registration_country TEXT NOT NULL DEFAULT 'NL',
    tax_ident TEXT,
    street_address_street TEXT NOT NULL DEFAULT '',
    street_address_city TEXT NOT NULL DEFAULT '',
    street_address_postal_code TEXT NOT NULL DEFAULT '',
    street_address_country TEXT NOT NULL DEFAULT 'NL',
    postal_address_street TEXT,
    postal_address_city TEXT,
    postal_address_postal_code TEXT,
    postal_address_country TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE TABLE IF NOT EXISTS relation_bank_accounts (
    company_id TEXT NOT NULL,
    relation_id TEXT NOT NULL,
    account_nr TEXT NOT NULL,
    bank_id TEXT,
    PRIMARY KEY (company_id, relation_id, account_nr),
    FOREIGN KEY (company_id, relation_id) REFERENCES relations (company_id, id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS ledger_accounts (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    description TEXT NOT NULL,
    account_type TEXT NOT NULL CHECK (account_type IN ('Balance', 'ProfitLoss')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE TABLE IF NOT EXISTS vat_codes (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    description TEXT NOT NULL,
    rate TEXT NOT NULL DEFAULT '0',
    to_pay_account_id TEXT,
    to_claim_account_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

CREATE TABLE IF NOT EXISTS vat_return_mappings (
    company_id TEXT NOT NULL,
    rubriek TEXT NOT NULL,
    account_id TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (company_id, rubriek, account_id)
);

CREATE TABLE IF NOT EXISTS fiscal_years (
    company_id TEXT NOT NULL,
    year INTEGER NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    closed INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, year)
);

CREATE TABLE IF NOT EXISTS fiscal_periods (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    period_number INTEGER NOT NULL,
    description TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'Open' CHECK (status IN ('Open', 'Closed')),
    PRIMARY KEY (company_id, fiscal_year, period_number)
);

CREATE TABLE IF NOT EXISTS journals (
    company_id TEXT NOT NULL,
    id TEXT NOT NULL,
    description TEXT NOT NULL,
    journal_type TEXT NOT NULL CHECK (journal_type IN ('Opening', 'Purchase', 'Sales', 'Bank', 'Cash', 'Memorial')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);

-- Bookings are numbered per company through sequences; journal and period are kept consistent
-- by the booking service, not by foreign keys.
CREATE TABLE IF NOT EXISTS transactions (
    company_id TEXT NOT NULL,
    id INTEGER NOT NULL,
    journal_id TEXT NOT NULL,
    description TEXT NOT NULL,
    period_number INTEGER NOT NULL,
    fiscal_year INTEGER NOT NULL,
    date TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (company_id, id)
);
CREATE INDEX IF NOT EXISTS idx_transactions_journal ON transactions (company_id, journal_id);
CREATE INDEX IF NOT EXISTS idx_transactions_period ON transactions (company_id, fiscal_year, period_number);
CREATE INDEX IF NOT EXISTS idx_transactions_date ON transactions (company_id, date);

CREATE TABLE IF NOT EXISTS transaction_lines (
    company_id TEXT NOT NULL,
    transaction_id INTEGER NOT NULL,
    line_nr INTEGER NOT NULL,
    account_id TEXT NOT NULL,
    doc_ref TEXT,
    effective_date TEXT NOT NULL,
    description TEXT NOT NULL,
    amount TEXT NOT NULL,
    debit_credit TEXT NOT NULL CHECK (debit_credit IN ('Debit', 'Credit')),
    relation_id TEXT,
    invoice_ref TEXT,
    PRIMARY KEY (company_id, transaction_id, line_nr),
    FOREIGN KEY (company_id, transaction_id) REFERENCES transactions (company_id, id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_transaction_lines_account ON transaction_lines (company_id, account_id);
CREATE INDEX IF NOT EXISTS idx_transaction_lines_relation ON transaction_lines (company_id, relation_id);

CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    display_name TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('Admin', 'Boekhouder', 'Readonly', 'Api')),
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS user_companies (
    user_id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    PRIMARY KEY (user_id, company_id),
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    expires_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS api_keys (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    key_hash TEXT NOT NULL,
    user_id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE
);

-- Per-company counters; the booking number is the counter "transaction_id".
CREATE TABLE IF NOT EXISTS sequences (
    company_id TEXT NOT NULL,
    name TEXT NOT NULL,
    value INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (company_id, name)
);
