-- Approval rules and requests name a group instead of a legacy role, and users who belong to no
-- group are placed into the system group of their role.

UPDATE approval_rules
SET approver_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_rules.company_id AND g.is_system = 1 AND g.name = approval_rules.approver_role
)
WHERE (approver_group_id IS NULL OR approver_group_id = '')
  AND approver_role IS NOT NULL AND approver_role <> '';

UPDATE approval_requests
SET required_group_id = (
    SELECT g.id FROM groups g
    WHERE g.company_id = approval_requests.company_id AND g.is_system = 1 AND g.name = approval_requests.required_role
)
WHERE (required_group_id IS NULL OR required_group_id = '')
  AND required_role IS NOT NULL AND required_role <> '';

-- The placement is done once, at the first start on which the system groups exist; the marker
-- setting of company 'system' records it. Running it at every start would put back a user whom
-- an administrator took out of every group.
INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id)
SELECT uc.company_id, u.id, g.id
FROM users u
JOIN user_companies uc ON uc.user_id = u.id
JOIN groups g ON g.company_id = uc.company_id AND g.is_system = 1 AND g.name = u.role
WHERE u.active = 1
  AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.user_id = u.id AND ug.company_id = uc.company_id)
  AND NOT EXISTS (SELECT 1 FROM settings s WHERE s.company_id = 'system' AND s.key = 'schema.legacy_role_placement');

INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id)
SELECT 'default', u.id, g.id
FROM users u
JOIN groups g ON g.company_id = 'default' AND g.is_system = 1 AND g.name = u.role
WHERE u.active = 1
  AND NOT EXISTS (SELECT 1 FROM user_companies uc WHERE uc.user_id = u.id)
  AND NOT EXISTS (SELECT 1 FROM user_groups ug WHERE ug.user_id = u.id)
  AND NOT EXISTS (SELECT 1 FROM settings s WHERE s.company_id = 'system' AND s.key = 'schema.legacy_role_placement');

INSERT OR IGNORE INTO settings (company_id, key, value, description)
SELECT 'system', 'schema.legacy_role_placement', datetime('now'), 'Tijdstip waarop gebruikers zonder groep eenmalig in de systeemgroep van hun oude rol zijn geplaatst. Verwijderen laat die plaatsing bij de volgende start opnieuw lopen.'
WHERE EXISTS (SELECT 1 FROM companies WHERE id = 'system')
  AND EXISTS (SELECT 1 FROM groups WHERE is_system = 1);

DROP INDEX IF EXISTS idx_approval_requests_pending;
ALTER TABLE approval_rules DROP COLUMN approver_role;
ALTER TABLE approval_requests DROP COLUMN required_role;
CREATE INDEX IF NOT EXISTS idx_approval_requests_pending ON approval_requests (company_id, status, required_group_id) WHERE status = 'pending';
