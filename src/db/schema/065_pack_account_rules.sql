-- Suggestion rules that fit the shipped chart packs: fixed assets in 01-04, equity and loans in
-- 2, the result accounts in 99, VAT payable apart from VAT receivable, and costs laid out as 44
-- vehicles and travel, 46 staff, 47 other costs, 48 depreciation, 49 interest. Where a rule of
-- the decimal chart has the same prefix, the higher priority outranks it. Each rule only where
-- no global rule with the same key exists, in list order.
INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority, notes)
SELECT 'global', NULL, d.column2, d.column3, d.column4, d.column5, d.column6
FROM (VALUES
        (1, '01', 'Balance', 'Materiele vaste activa', 100, 'Vaste activa'),
        (2, '02', 'Balance', 'Materiele vaste activa', 100, 'Vaste activa'),
        (3, '03', 'Balance', 'Materiele vaste activa', 100, 'Vaste activa'),
        (4, '04', 'Balance', 'Materiele vaste activa', 100, 'Vaste activa'),
        (5, '150', 'Balance', 'Belastingen en premies sociale verzekeringen', 100, 'Af te dragen omzetbelasting'),
        (6, '156', 'Balance', 'Belastingen en premies sociale verzekeringen', 100, 'Verlegde omzetbelasting en afdracht'),
        (7, '20', 'Balance', 'Eigen vermogen', 100, 'Eigen vermogen'),
        (8, '21', 'Balance', 'Eigen vermogen', 100, 'Prive-opnamen'),
        (9, '22', 'Balance', 'Eigen vermogen', 100, 'Prive-stortingen'),
        (10, '25', 'Balance', 'Langlopende schulden', 100, 'Leningen'),
        (11, '99', 'Balance', 'Eigen vermogen', 100, 'Resultaatrekeningen'),
        (12, '44', 'ProfitLoss', 'Vervoerskosten', 110, 'Voertuigen en reizen'),
        (13, '46', 'ProfitLoss', 'Algemene kosten', 110, 'Personeel'),
        (14, '47', 'ProfitLoss', 'Algemene kosten', 110, 'Overige bedrijfskosten'),
        (15, '471', 'ProfitLoss', 'Administratie- en advieskosten', 100, 'Accountant'),
        (16, '475', 'ProfitLoss', 'Verkoopkosten', 100, 'Marketing'),
        (17, '48', 'ProfitLoss', 'Afschrijvingen', 110, 'Afschrijvingen'),
        (18, '49', 'ProfitLoss', 'Financiele lasten', 110, 'Rentelasten'),
        (19, '84', 'ProfitLoss', 'Financiele baten', 100, 'Rentebaten'),
        (20, '85', 'ProfitLoss', 'Netto-omzet', 100, 'Overige opbrengsten')
) AS d
WHERE NOT EXISTS (
    SELECT 1 FROM account_suggestion_rules r
    WHERE r.scope = 'global' AND r.prefix = d.column2 AND r.account_type = d.column3 AND r.section_label = d.column4
)
ORDER BY d.column1;
