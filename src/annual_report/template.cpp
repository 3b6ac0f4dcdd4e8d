/*
 * Holds the built-in Dutch wording and section layout of an annual report and writes them into a
 * company that has no sections yet. The texts and rows are compile-time tables. default_template
 * copies them into an in-memory pair of sections and note texts, picking the form-dependent texts
 * through find_form. apply_template checks the legal form, opens a write transaction, counts the
 * sections in it, inserts both lists and commits. A step that fails returns its error before the
 * commit.
 */
#include "annual_report/template.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "annual_report/data_repository.h"
#include "annual_report/repository.h"
#include "db/fetch.h"

namespace korvanta::annual_report {

namespace {

// One row per legal form. The fields view string literals, so a row allocates nothing and stays
// valid for the whole run. find_form matches on `code`; the other four become note texts, `text`
// under the key "legal_form".
struct LegalForm {
  std::string_view code, text, business_activity, profit_destination, continuity;
};

// Shared by bv, nv and cooperatie, so a change of wording reaches all three. The adjacent literals
// join without a separator, which is why each piece ends in a space.
constexpr std::string_view kDirectie =
    "De directie verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden "
    "vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd op basis van de "
    "huidige financiële positie en de verwachte kasstromen. De jaarrekening is opgesteld op "
    "basis van de continuïteitsveronderstelling.";
// Shared by vof, maatschap and cv.
constexpr std::string_view kVennoten =
    "De vennoten verklaren dat de continuïteit van de onderneming voor ten minste 12 maanden "
    "vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is "
    "opgesteld op basis van de continuïteitsveronderstelling.";
constexpr std::string_view kOndernemer =
    "De ondernemer verklaart dat de continuïteit van de onderneming voor ten minste 12 maanden "
    "vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is "
    "opgesteld op basis van de continuïteitsveronderstelling.";
constexpr std::string_view kStichting =
    "Het bestuur verklaart dat de continuïteit van de stichting voor ten minste 12 maanden vanaf "
    "de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is "
    "opgesteld op basis van de continuïteitsveronderstelling.";
constexpr std::string_view kVereniging =
    "Het bestuur verklaart dat de continuïteit van de vereniging voor ten minste 12 maanden "
    "vanaf de datum van vaststelling van deze jaarrekening is gewaarborgd. De jaarrekening is "
    "opgesteld op basis van de continuïteitsveronderstelling.";

// The nine accepted codes. The refusal text in apply_template spells out the same list and has to
// change along with this table. The array size is fixed: with fewer than nine rows the remainder
// would have an empty code, and find_form would then accept an empty legal form. The business
// activity texts are sentence openings that end in an ellipsis.
constexpr std::array<LegalForm, 9> kLegalForms{{
    {"eenmanszaak", "Eenmanszaak", "De onderneming houdt zich bezig met...",
     "Het resultaat komt volledig ten gunste van de ondernemer.", kOndernemer},
    {"vof", "Vennootschap onder firma", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de vennootschapsakte vastgelegde winstverdeling "
     "tussen de vennoten.",
     kVennoten},
    {"maatschap", "Maatschap", "De maatschap houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de in de maatschapsovereenkomst vastgelegde verdeling "
     "tussen de maten.",
     kVennoten},
    {"cv", "Commanditaire vennootschap", "De onderneming houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de vennootschapsakte tussen beherende en "
     "commanditaire vennoten.",
     kVennoten},
    {"bv", "Besloten vennootschap", "De vennootschap houdt zich bezig met...",
     "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.",
     kDirectie},
    {"nv", "Naamloze vennootschap", "De vennootschap houdt zich bezig met...",
     "De algemene vergadering van aandeelhouders beslist over de bestemming van het resultaat.",
     kDirectie},
    {"stichting", "Stichting", "De stichting heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de stichting.", kStichting},
    {"vereniging", "Vereniging", "De vereniging heeft ten doel...",
     "Het resultaat wordt toegevoegd aan het eigen vermogen van de vereniging.", kVereniging},
    {"cooperatie", "Cooperatie", "De cooperatie houdt zich bezig met...",
     "Het resultaat wordt verdeeld conform de statuten tussen de leden.", kDirectie},
}};

// The same for every legal form. A heading stands on its own line above its paragraph and an empty
// line parts the blocks; all of it is stored as one text value.
constexpr std::string_view kValuationPrinciples =
    "Algemeen\n"
    "De jaarrekening is opgesteld in overeenstemming met in Nederland algemeen aanvaarde "
    "grondslagen voor financiele verslaggeving, mede op basis van Titel 9 Boek 2 BW en de "
    "Richtlijnen voor de Jaarverslaggeving voor kleine rechtspersonen.\n"
    "\n"
    "Activa en passiva worden in het algemeen gewaardeerd tegen de verkrijgings- of "
    "vervaardigingsprijs of de actuele waarde. Indien geen specifieke waarderingsgrondslag is "
    "vermeld, vindt waardering plaats tegen de verkrijgingsprijs.\n"
    "\n"
    "Materiele vaste activa\n"
    "Materiele vaste activa worden gewaardeerd tegen verkrijgingsprijs verminderd met lineaire "
    "afschrijvingen, berekend op basis van de geschatte economische levensduur.\n"
    "\n"
    "Vorderingen\n"
    "Vorderingen worden gewaardeerd tegen nominale waarde onder aftrek van een voorziening voor "
    "oninbaarheid.\n"
    "\n"
    "Liquide middelen\n"
    "Liquide middelen worden gewaardeerd tegen nominale waarde.";

constexpr std::string_view kResultPrinciples =
    "Algemeen\n"
    "Het resultaat wordt bepaald als het verschil tussen de opbrengstwaarde van de geleverde "
    "prestaties en de kosten en andere lasten over het jaar. De resultaten op transacties worden "
    "verantwoord in het jaar waarin zij zijn gerealiseerd; verliezen reeds zodra zij "
    "voorzienbaar zijn.\n"
    "\n"
    "Netto-omzet\n"
    "Onder netto-omzet wordt verstaan de opbrengsten uit leveringen van goederen en diensten "
    "onder aftrek van kortingen en over de omzet geheven belastingen.\n"
    "\n"
    "Afschrijvingen\n"
    "De afschrijvingen op materiele vaste activa zijn berekend op basis van de "
    "verkrijgingsprijs. Afschrijvingen vinden plaats volgens de lineaire methode op basis van de "
    "geschatte economische levensduur.";

// A section as the table holds it. default_template turns an empty formula into nullopt, so a
// stored section has either a real formula or none.
struct SectionRow {
  std::string_view parent, label;
  bool show_detail, calculated;
  std::string_view formula;  // empty: none
};

// The order of the rows matters: apply_template numbers the rows of each parent as they stand
// here, so "Materiele vaste activa" gets 10, "Voorraden" 20 and "Liquide middelen" 60. Bruto-marge
// comes first under pl_expenses and so gets 10 there, ahead of the costs. It is the one calculated
// row, and its formula names two parents, not labels. A row put in the middle shifts the later
// ones of its parent for companies that receive the template afterwards.
constexpr std::array<SectionRow, 23> kSections{{
    {"balance_assets", "Materiele vaste activa", true, false, ""},
    {"balance_assets", "Voorraden", false, false, ""},
    {"balance_assets", "Handelsdebiteuren", false, false, ""},
    {"balance_assets", "Te vorderen Omzetbelasting", false, false, ""},
    {"balance_assets", "Overlopende activa", false, false, ""},
    {"balance_assets", "Liquide middelen", true, false, ""},
    {"balance_liabilities", "Eigen vermogen", true, false, ""},
    {"balance_liabilities", "Langlopende schulden", false, false, ""},
    {"balance_liabilities", "Handelscrediteuren", false, false, ""},
    {"balance_liabilities", "Belastingen en premies sociale verzekeringen", false, false, ""},
    {"balance_liabilities", "Overige schulden en overlopende passiva", false, false, ""},
    {"pl_revenue", "Netto-omzet", true, false, ""},
    {"pl_cost_of_sales", "Kostprijs van de omzet", false, false, ""},
    {"pl_expenses", "Bruto-marge", false, true, "pl_revenue - pl_cost_of_sales"},
    {"pl_expenses", "Afschrijvingen", false, false, ""},
    {"pl_expenses", "Huisvestingskosten", false, false, ""},
    {"pl_expenses", "Administratie- en advieskosten", false, false, ""},
    {"pl_expenses", "Kantoorkosten", false, false, ""},
    {"pl_expenses", "Vervoerskosten", false, false, ""},
    {"pl_expenses", "Verkoopkosten", false, false, ""},
    {"pl_expenses", "Algemene kosten", false, false, ""},
    {"pl_financial", "Financiele baten", false, false, ""},
    {"pl_financial", "Financiele lasten", false, false, ""},
}};

// Compares exactly, so "BV" does not find "bv". The pointer leads into the constant table and
// needs no owner.
const LegalForm* find_form(std::string_view code) {
  for (const auto& f : kLegalForms)
    if (f.code == code) return &f;
  // Null is the only sign of an unknown code; default_template and is_known_legal_form both rely
  // on it.
  return nullptr;
}

}  // namespace

bool is_known_legal_form(std::string_view legal_form) { return find_form(legal_form) != nullptr; }

// Cannot refuse: the sections do not depend on the legal form, and an unknown code only blanks
// some texts. apply_template therefore has to check the code itself before it calls this.
Template default_template(std::string_view legal_form) {
  Template t;
  for (const auto& s : kSections)
    t.first.push_back(DefaultSection{
        std::string(s.parent), std::string(s.label), s.show_detail, s.calculated,
        s.formula.empty() ? std::nullopt : std::optional<std::string>(std::string(s.formula))});
  const LegalForm* f = find_form(legal_form);
  // Takes a pointer to a member so that the form-dependent texts share one null check. For
  // "stichting", own(&LegalForm::text) gives "Stichting"; for an unknown code it gives an empty
  // string.
  auto own = [&](std::string_view LegalForm::*m) {
    return f ? std::string(f->*m) : std::string();
  };
  // Seven entries whatever the form. The keys are the ones upsert_text stores the texts under, and
  // off_balance_obligations starts out empty for every form.
  t.second = {{"legal_form", own(&LegalForm::text)},
              {"business_activity", own(&LegalForm::business_activity)},
              {"valuation_principles", std::string(kValuationPrinciples)},
              {"result_principles", std::string(kResultPrinciples)},
              {"off_balance_obligations", ""},
              {"profit_destination", own(&LegalForm::profit_destination)},
              {"continuity_statement", own(&LegalForm::continuity)}};
  return t;
}

core::Result<TemplateApplied> apply_template(db::Executor& ex, std::string_view company,
                                             std::string_view legal_form) {
  // Checked before the transaction is opened, so a wrong code is refused without taking the write
  // lock or reading the company.
  if (!is_known_legal_form(legal_form))
    return core::fail(core::DomainError::validation(fmt::format(
        "Invalid legal_form '{}' (must be one of: eenmanszaak, vof, maatschap, cv, bv, nv, "
        "stichting, vereniging, cooperatie)",
        legal_form)));
  // The count runs inside the write transaction: two applications at once cannot both find
  // the company empty.
  KORVANTA_TRY(tx, db::storage_result(db::write_scope(ex)));
  // Only sections are counted. One section of any origin is enough to refuse, while a company with
  // note texts but no sections passes.
  KORVANTA_TRY(existing, storage::count_sections(*tx, company));
  if (existing > 0)
    return core::fail(
        core::DomainError::already_exists("AnnualReportTemplate", std::string(company)));
  const auto [sections, texts] = default_template(legal_form);
  // The last sort order given out per parent. The map starts a new parent at 0 and the addition
  // yields the value to store, so balance_assets runs 10 to 60 and balance_liabilities begins at
  // 10 again. The steps of ten leave nine free positions between neighbours.
  std::map<std::string, std::int64_t> order;
  for (const auto& s : sections)
    KORVANTA_CHECK(storage::insert_section(*tx, company,
                                           {.parent = s.parent,
                                            .sort_order = order[s.parent] += 10,
                                            .label = s.label,
                                            .show_detail = s.show_detail,
                                            .calculated = s.calculated,
                                            .calculated_formula = s.calculated_formula}));
  // An upsert rather than an insert, because the check above does not rule out that the company
  // already has texts under these keys.
  for (const auto& t : texts) KORVANTA_CHECK(storage::upsert_text(*tx, company, t.key, t.value));
  // Reached only when every section and text was written; a commit that fails is returned as an
  // error, not as a count.
  KORVANTA_CHECK(db::storage_status(tx.commit()));
  return TemplateApplied{sections.size(), texts.size()};
}

}  // namespace korvanta::annual_report
