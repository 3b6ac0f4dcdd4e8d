#pragma once
// The fixed catalogue of permission keys and the five system groups every company carries,
// with the seeding that writes both into the database.

#include <array>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/pool.h"

namespace korvanta::permissions {

struct Permission {
  std::string_view key;
  std::string_view name_space;  // "booking", "report", "data", "integration", "workflow", ...
  std::string_view description;
};

// Catalogue order: wherever the catalogue is listed or filtered, this order holds.
inline constexpr std::array<Permission, 27> ALL_PERMISSIONS{{
    {"booking.create", "booking", "Nieuwe boekingen maken"},
    {"booking.update", "booking", "Bestaande boekingen wijzigen"},
    {"booking.delete", "booking", "Boekingen verwijderen"},
    {"booking.reverse", "booking", "Storno-boekingen aanmaken"},
    {"booking.review", "booking", "Boekingen reviewen / afvinken"},
    {"booking.approve", "booking", "Approval-requests beslissen"},
    {"report.view", "report", "Rapportages bekijken"},
    {"report.export", "report", "Rapporten exporteren (CSV/HTML/PDF)"},
    {"report.custom", "report", "Eigen rapporten ontwerpen (rapport-bouwer)"},
    {"ledger.manage", "data", "Grootboekrekeningen beheren"},
    {"journal.manage", "data", "Dagboeken beheren"},
    {"relations.manage", "data", "Relaties (debiteuren/crediteuren) beheren"},
    {"analysis.manage", "data", "Analyse-dimensies + waardes beheren"},
    {"integration.manage", "integration", "Koppelingen (Mollie/Stripe/PSD2/...) instellen"},
    {"integration.confirm", "integration", "Integratie-drafts bevestigen"},
    {"bank.import", "integration", "Bankafschriften importeren"},
    {"mailbox.read", "integration", "Mailbox-inbox lezen"},
    {"approval.manage_rules", "workflow", "Approval-regels aanmaken/wijzigen"},
    {"admin.users", "admin", "Gebruikers beheren"},
    {"admin.groups", "admin", "Groepen + permissions beheren"},
    {"admin.companies", "admin", "Companies beheren"},
    {"admin.api_keys", "admin", "API-keys beheren"},
    {"admin.settings", "admin", "Systeem-instellingen wijzigen"},
    {"admin.audit", "admin", "Audit-log inzien"},
    {"client.view", "client", "Eigen administratie bekijken (read-only)"},
    {"client.upload", "client", "Documenten uploaden naar de inbox"},
    {"client.tag_private", "client", "Boekingen als privé markeren"},
}};

// True exactly for the catalogue keys (byte for byte); usable where the key is a constant, so
// that a route naming a key the catalogue lacks does not compile.
constexpr bool in_catalogue(std::string_view key) {
  for (const auto& p : ALL_PERMISSIONS)
    if (p.key == key) return true;
  return false;
}

// The system groups in the order the seeding walks them.
inline constexpr std::array<std::string_view, 5> SYSTEM_GROUPS{"Admin", "Boekhouder", "Readonly",
                                                               "Api", "Klant"};

// The keys a system group of that exact name (case-sensitive) receives, in catalogue order for
// Admin and Boekhouder; empty for any other name.
std::vector<std::string_view> default_group_permissions(std::string_view group_name);
// False for the five user/company/key/settings admin keys and booking.delete, true otherwise.
bool is_bookkeeper_permission(std::string_view key);
// True exactly for the 27 catalogue keys (byte for byte).
bool is_known_permission(std::string_view key);
// The description of a system group; empty for any other name.
std::string_view system_group_description(std::string_view group_name);

// Creates the five system groups of one company where a group of that name is missing, and
// resets each one's keys to the defaults, writing only the keys that differ. On the pool it runs
// in a write transaction of its own (all or nothing); inside an open transaction it joins it.
core::Status ensure_system_groups(db::Executor& ex, std::string_view company_id);

// Brings the catalogue rows up to date, then runs ensure_system_groups for every company, all
// in one write transaction that writes only the rows that differ. Run at every start; callers
// drop a failure (the next run completes it).
core::Status seed_permissions_and_groups(db::Executor& ex);

}  // namespace korvanta::permissions
