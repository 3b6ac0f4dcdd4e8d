#include "annual_report/reclassify.h"

#include <array>

#include "core/text.h"
#include "db/fetch.h"

namespace korvanta::reclassify {

namespace {

struct RgsLabel {
  std::string_view prefix, label;
};

// The labels are written without diacritics, as the template's sections are.
constexpr std::array<RgsLabel, 23> kRgsLabels{{
    {"BMvaMva", "Materiele vaste activa"},
    {"BVrd", "Voorraden"},
    {"BVorHad", "Handelsdebiteuren"},
    {"BVorOva", "Overlopende activa"},
    {"BLimBan", "Liquide middelen"},
    {"BLimKas", "Liquide middelen"},
    {"BEivKap", "Eigen vermogen"},
    {"BLasLan", "Langlopende schulden"},
    {"BSchCre", "Handelscrediteuren"},
    {"BSchBep", "Belastingen en premies sociale verzekeringen"},
    {"BSchOva", "Overige schulden en overlopende passiva"},
    {"WOmzNet", "Netto-omzet"},
    {"WKpr", "Kostprijs van de omzet"},
    {"WAfs", "Afschrijvingen"},
    {"WHui", "Huisvestingskosten"},
    {"WKaa", "Administratie- en advieskosten"},
    {"WKas", "Kantoorkosten"},
    {"WVkk", "Verkoopkosten"},
    {"WAkpAko", "Algemene kosten"},
    {"WAko", "Algemene kosten"},
    {"WBed", "Vervoerskosten"},
    {"WFbeRba", "Financiele baten"},
    {"WFlsRla", "Financiele lasten"},
}};

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> rgs_label_for_code(
    std::string_view code) {
  const RgsLabel* best = nullptr;
  for (const auto& row : kRgsLabels)
    if (code.starts_with(row.prefix) && (!best || row.prefix.size() > best->prefix.size()))
      best = &row;
  if (!best) return std::nullopt;
  return std::pair{best->prefix, best->label};
}

core::Result<SectionIds> collect_section_ids(const db::Rows& rows) {
  SectionIds out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    KORVANTA_TRY(id, db::storage_result(row.i64("id")));
    KORVANTA_TRY(label, db::storage_result(row.text("label")));
    out.insert_or_assign(core::to_lower(label), id);
  }
  return out;
}

}  // namespace korvanta::reclassify
