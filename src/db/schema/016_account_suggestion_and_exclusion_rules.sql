-- Rules that propose an annual-report section for an unmapped account, and rules that keep
-- technical and closing accounts out of the profit and loss account. Global rules have no
-- company; company rules override them.

CREATE TABLE IF NOT EXISTS account_suggestion_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
    company_id TEXT,
    prefix TEXT NOT NULL,
    account_type TEXT NOT NULL DEFAULT 'any' CHECK (account_type IN ('Balance', 'ProfitLoss', 'any')),
    section_label TEXT NOT NULL,
    priority INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_suggestion_rules_scope ON account_suggestion_rules (scope, company_id, prefix);
CREATE INDEX IF NOT EXISTS idx_suggestion_rules_lookup ON account_suggestion_rules (account_type, prefix, priority);

CREATE TABLE IF NOT EXISTS account_exclusion_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL DEFAULT 'global' CHECK (scope IN ('global', 'company')),
    company_id TEXT,
    match_type TEXT NOT NULL CHECK (match_type IN ('prefix', 'keyword')),
    pattern TEXT NOT NULL,
    target_scope TEXT NOT NULL DEFAULT 'pl_all' CHECK (target_scope IN ('pl_all', 'balance_all', 'all')),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_exclusion_rules_scope ON account_exclusion_rules (scope, company_id);

-- The default rules, each only where no global rule with the same key exists, in list order.
INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority, notes)
SELECT 'global', NULL, d.column2, d.column3, d.column4, d.column5, d.column6
FROM (VALUES
        (1, '00', 'Balance', 'Materiele vaste activa', 100, 'Vaste activa (inventaris, apparatuur, etc.)'),
        (2, '06', 'Balance', 'Eigen vermogen', 100, 'Kapitaalrekeningen'),
        (3, '07', 'Balance', 'Voorzieningen', 100, 'Voorzieningen'),
        (4, '08', 'Balance', 'Langlopende schulden', 100, 'Langlopende schulden'),
        (5, '10', 'Balance', 'Liquide middelen', 100, 'Kas'),
        (6, '11', 'Balance', 'Liquide middelen', 100, 'Bank'),
        (7, '12', 'Balance', 'Overlopende activa', 100, 'Overlopende activa / transitorisch'),
        (8, '13', 'Balance', 'Handelsdebiteuren', 100, 'Debiteuren'),
        (9, '14', 'Balance', 'Voorraden', 100, 'Voorraden'),
        (10, '15', 'Balance', 'Te vorderen Omzetbelasting', 100, 'OB-rekeningen'),
        (11, '16', 'Balance', 'Handelscrediteuren', 100, 'Crediteuren'),
        (12, '17', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Kortlopende schulden'),
        (13, '18', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Overige kortlopend'),
        (14, '19', 'Balance', 'Overige schulden en overlopende passiva', 100, 'Overige kortlopend'),
        (15, '30', 'Balance', 'Voorraden', 100, 'Voorraad goederen'),
        (16, '40', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop handelsgoederen'),
        (17, '41', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop diensten'),
        (18, '42', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop materialen'),
        (19, '50', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop (decimaal stelsel)'),
        (20, '51', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop'),
        (21, '52', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoop'),
        (22, '70', 'ProfitLoss', 'Kostprijs van de omzet', 100, 'Inkoopwaarde verkochte goederen'),
        (23, '43', 'ProfitLoss', 'Huisvestingskosten', 100, 'Huur, energie'),
        (24, '44', 'ProfitLoss', 'Administratie- en advieskosten', 100, 'Accountant, advies'),
        (25, '45', 'ProfitLoss', 'Kantoorkosten', 100, 'Kantoor'),
        (26, '46', 'ProfitLoss', 'Vervoerskosten', 100, 'Auto, brandstof'),
        (27, '47', 'ProfitLoss', 'Verkoopkosten', 100, 'Reclame, marketing'),
        (28, '48', 'ProfitLoss', 'Algemene kosten', 100, 'Algemene kosten'),
        (29, '49', 'ProfitLoss', 'Afschrijvingen', 100, 'Afschrijvingen'),
        (30, '80', 'ProfitLoss', 'Netto-omzet', 100, 'Omzet'),
        (31, '90', 'ProfitLoss', 'Financiele baten', 100, 'Rentebaten'),
        (32, '92', 'ProfitLoss', 'Financiele baten', 100, 'Overige baten'),
        (33, '94', 'ProfitLoss', 'Financiele lasten', 100, 'Rentelasten'),
        (34, '95', 'ProfitLoss', 'Financiele lasten', 100, 'Overige lasten'),
        (35, '99', 'ProfitLoss', 'Algemene kosten', 50, 'Fallback voor 99x reeks (lage prioriteit: 999 wordt vaak uitgesloten)')
) AS d
WHERE NOT EXISTS (
    SELECT 1 FROM account_suggestion_rules r
    WHERE r.scope = 'global' AND r.prefix = d.column2 AND r.account_type = d.column3 AND r.section_label = d.column4
)
ORDER BY d.column1;

INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, notes)
SELECT 'global', NULL, d.column2, d.column3, d.column4, d.column5
FROM (VALUES
        (1, 'prefix', '999', 'all', '99xxx: technische/afsluit-/tussenrekeningen (decimaal stelsel NL)'),
        (2, 'keyword', 'resultaat huidig', 'pl_all', 'Resultaat huidig boekjaar'),
        (3, 'keyword', 'resultaat vorige', 'pl_all', 'Resultaat vorige boekjaren'),
        (4, 'keyword', 'winst huidig', 'pl_all', 'Winst huidig boekjaar'),
        (5, 'keyword', 'winst vorige', 'pl_all', 'Winst vorige boekjaren'),
        (6, 'keyword', 'verlies huidig', 'pl_all', 'Verlies huidig boekjaar'),
        (7, 'keyword', 'verlies vorige', 'pl_all', 'Verlies vorige boekjaren'),
        (8, 'keyword', 'uitzoeken', 'pl_all', 'Uitzoeken (suspense account)')
) AS d
WHERE NOT EXISTS (
    SELECT 1 FROM account_exclusion_rules r
    WHERE r.scope = 'global' AND r.match_type = d.column2 AND r.pattern = d.column3
)
ORDER BY d.column1;
