-- The goods register of the margin scheme and its per-period totals.

CREATE TABLE IF NOT EXISTS margin_goods (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    description TEXT NOT NULL,
    purchase_date TEXT NOT NULL,
    purchase_price TEXT NOT NULL,
    purchase_relation_id TEXT,
    purchase_transaction_id INTEGER,
    sale_date TEXT,
    sale_price TEXT,
    sale_relation_id TEXT,
    sale_transaction_id INTEGER,
    status TEXT NOT NULL DEFAULT 'in_stock' CHECK (status IN ('in_stock', 'sold', 'written_off')),
    category TEXT NOT NULL DEFAULT 'general' CHECK (category IN ('general', 'art', 'antique', 'collectors')),
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_margin_goods_company ON margin_goods (company_id, status);
CREATE INDEX IF NOT EXISTS idx_margin_goods_sale ON margin_goods (company_id, sale_date);

CREATE TABLE IF NOT EXISTS margin_period_totals (
    company_id TEXT NOT NULL,
    fiscal_year INTEGER NOT NULL,
    period_number INTEGER NOT NULL,
    total_purchases TEXT NOT NULL DEFAULT '0',
    total_sales TEXT NOT NULL DEFAULT '0',
    margin TEXT NOT NULL DEFAULT '0',
    vat_on_margin TEXT NOT NULL DEFAULT '0',
    PRIMARY KEY (company_id, fiscal_year, period_number)
);
