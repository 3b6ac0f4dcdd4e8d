/*
 * Holds two fixed tables of default account rules, one suggesting a section label for an account
 * prefix and one listing what to exclude, and hands them out as read-only spans. Both tables are
 * compile-time constants in an unnamed namespace, so the two accessors at the end are the only way
 * to reach them from another source file. A caller walks a span from front to back and meets the
 * entries in the order written here. Nothing is computed or changed at run time, so the accessors
 * can be called at any moment and in any order.
 */
#include "account_rules/builtin_rules.h"

#include <array>

namespace korvanta::account_rules {

namespace {

// The size is part of the type: an entry beyond 55 does not compile, but removing one without
// lowering the number leaves a last element with an empty prefix and priority 0. Prefixes may
// repeat, as 99 does for Balance and for ProfitLoss, and 44 for two ProfitLoss sections. What must
// stay unique is prefix, account_type and section_label together, because
// storage::global_suggestion_exists compares just those three. A changed priority or note
// therefore still counts as the same rule there, while a changed label counts as a new one.
constexpr std::array<BuiltinSuggestion, 55> kSuggestions{{
    {"00", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"06", "Balance", "Eigen vermogen", 100, "Kapitaalrekeningen"},
    {"07", "Balance", "Voorzieningen", 100, "Voorzieningen"},
    {"08", "Balance", "Langlopende schulden", 100, "Langlopende schulden"},
    {"10", "Balance", "Liquide middelen", 100, "Kas"},
    {"11", "Balance", "Liquide middelen", 100, "Bank"},
    {"12", "Balance", "Overlopende activa", 100, "Overlopende activa"},
    {"13", "Balance", "Handelsdebiteuren", 100, "Debiteuren"},
    {"14", "Balance", "Voorraden", 100, "Voorraden"},
    {"15", "Balance", "Te vorderen Omzetbelasting", 100, "OB-rekeningen"},
    {"16", "Balance", "Handelscrediteuren", 100, "Crediteuren"},
    {"17", "Balance", "Overige schulden en overlopende passiva", 100, "Kortlopende schulden"},
    {"18", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"19", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"30", "Balance", "Voorraden", 100, "Voorraad goederen"},
    {"40", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"41", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop diensten"},
    {"42", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop materialen"},
    {"50", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"51", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"52", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"70", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoopwaarde"},
    {"43", "ProfitLoss", "Huisvestingskosten", 100, "Huur, energie"},
    {"44", "ProfitLoss", "Administratie- en advieskosten", 100, "Accountant"},
    {"45", "ProfitLoss", "Kantoorkosten", 100, "Kantoor"},
    {"46", "ProfitLoss", "Vervoerskosten", 100, "Auto"},
    {"47", "ProfitLoss", "Verkoopkosten", 100, "Marketing"},
    {"48", "ProfitLoss", "Algemene kosten", 100, "Algemeen"},
    {"49", "ProfitLoss", "Afschrijvingen", 100, "Afschrijvingen"},
    {"80", "ProfitLoss", "Netto-omzet", 100, "Omzet"},
    {"90", "ProfitLoss", "Financiele baten", 100, "Rentebaten"},
    {"92", "ProfitLoss", "Financiele baten", 100, "Overige baten"},
    {"94", "ProfitLoss", "Financiele lasten", 100, "Rentelasten"},
    {"95", "ProfitLoss", "Financiele lasten", 100, "Overige lasten"},
    {"99", "ProfitLoss", "Algemene kosten", 50, "Fallback"},
    // The shipped chart packs: fixed assets in 01-04, equity and loans in 2, the result
    // accounts in 99, VAT payable apart from VAT receivable, and costs laid out as 44 vehicles
    // and travel, 46 staff, 47 other costs, 48 depreciation, 49 interest. A rule with the same
    // prefix as one above outranks it by its priority; a longer prefix wins anyway.
    {"01", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"02", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"03", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"04", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"150", "Balance", "Belastingen en premies sociale verzekeringen", 100,
     "Af te dragen omzetbelasting"},
    {"156", "Balance", "Belastingen en premies sociale verzekeringen", 100,
     "Verlegde omzetbelasting en afdracht"},
    {"20", "Balance", "Eigen vermogen", 100, "Eigen vermogen"},
    {"21", "Balance", "Eigen vermogen", 100, "Prive-opnamen"},
    {"22", "Balance", "Eigen vermogen", 100, "Prive-stortingen"},
    {"25", "Balance", "Langlopende schulden", 100, "Leningen"},
    {"99", "Balance", "Eigen vermogen", 100, "Resultaatrekeningen"},
    {"44", "ProfitLoss", "Vervoerskosten", 110, "Voertuigen en reizen"},
    {"46", "ProfitLoss", "Algemene kosten", 110, "Personeel"},
    {"47", "ProfitLoss", "Algemene kosten", 110, "Overige bedrijfskosten"},
    {"471", "ProfitLoss", "Administratie- en advieskosten", 100, "Accountant"},
    {"475", "ProfitLoss", "Verkoopkosten", 100, "Marketing"},
    {"48", "ProfitLoss", "Afschrijvingen", 110, "Afschrijvingen"},
    {"49", "ProfitLoss", "Financiele lasten", 110, "Rentelasten"},
    {"84", "ProfitLoss", "Financiele baten", 100, "Rentebaten"},
    {"85", "ProfitLoss", "Netto-omzet", 100, "Overige opbrengsten"},
}};

// The first two columns identify an entry: storage::global_exclusion_exists compares match_type
// and pattern but not target_scope or notes. Two entries that differ only in scope would look like
// one rule to it. The size has to follow the list here too, or an entry with four empty texts is
// left at the end.
constexpr std::array<BuiltinExclusion, 8> kExclusions{{
    {"prefix", "999", "all", "Technische/afsluitrekeningen"},
    {"keyword", "resultaat huidig", "pl_all", "Resultaat huidig boekjaar"},
    {"keyword", "resultaat vorige", "pl_all", "Resultaat vorige boekjaren"},
    {"keyword", "winst huidig", "pl_all", "Winst huidig boekjaar"},
    {"keyword", "winst vorige", "pl_all", "Winst vorige boekjaren"},
    {"keyword", "verlies huidig", "pl_all", "Verlies huidig boekjaar"},
    {"keyword", "verlies vorige", "pl_all", "Verlies vorige boekjaren"},
    {"keyword", "uitzoeken", "pl_all", "Uitzoeken (suspense)"},
}};

}  // namespace

// The span points straight into the constant array, whose texts are string literals, so a caller
// may keep the span or any text in it for the whole run without copying.
std::span<const BuiltinSuggestion> builtin_suggestions() { return kSuggestions; }
// The span takes its length from the array, so a caller that loops over it needs no count of its
// own.
std::span<const BuiltinExclusion> builtin_exclusions() { return kExclusions; }

}  // namespace korvanta::account_rules
