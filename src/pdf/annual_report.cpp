/*
 * Lays out a JSON data document as the pages of an annual report and returns the PDF bytes with a
 * file name. Lenient readers feed the chapter functions, which draw on one PdfLayout and move its
 * y down as they go, so the order of calls is the order on paper. The chapters up to the general
 * notes end by opening the page for what follows, while the optional ones open their own, so that
 * an absent one leaves no blank page. Figures are printed as the document gives them; only the
 * movement in the asset schedule is calculated here.
 */
#include "pdf/annual_report.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "core/date.h"
#include "core/decimal.h"
#include "core/text.h"

namespace korvanta::pdf {
namespace {

using nlohmann::json;

// The member `key` of an object; null for a missing member or a value that is no object.
const json& member(const json& j, const char* key) {
  // Static, as a reference is returned and a local null would dangle. Null is no object either, so
  // nested calls such as member(member(doc, "a"), "b") fall through to null. A found member lives
  // only as long as `j`, so `j` must not be a temporary that ends first.
  static const json kNull;
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

std::string text_of(const json& j, const char* key, std::string_view fallback = {}) {
  const json& m = member(j, key);
  // The fallback replaces a missing or non-text member only; a blank text is returned as it is.
  return m.is_string() ? m.get<std::string>() : std::string(fallback);
}

core::Decimal amount_of(const json& j, const char* key) {
  const json& m = member(j, key);
  // Amounts are decimal texts. A JSON number, such as 5 without quotes, counts as zero just like a
  // text that does not parse.
  if (!m.is_string()) return {};
  auto d = core::Decimal::parse(m.get_ref<const std::string&>());
  return d ? *d : core::Decimal{};
}

std::string amount_text(const json& j, const char* key) { return format_amount(amount_of(j, key)); }

bool flag_of(const json& j, const char* key) {
  const json& m = member(j, key);
  // The type check comes first because get<bool> throws on a value of another type.
  return m.is_boolean() && m.get<bool>();
}

const json& list_of(const json& j, const char* key) {
  static const json kEmpty = json::array();
  const json& m = member(j, key);
  return m.is_array() ? m : kEmpty;
}

bool blank(std::string_view s) { return core::trim(s).empty(); }

void cover(PdfLayout& l, const std::string& name, const std::string& city,
           const std::string& legal_form, std::int32_t year, std::string_view generated_on) {
  step_down(l, 40);
  text(l, name, 22, kLeftMm, l.y, true);
  step_down(l, 10);
  if (!city.empty()) {
    text(l, city, 14, kLeftMm, l.y, false);
    step_down(l, 8);
  }
  if (!legal_form.empty()) {
    text(l, legal_form, 12, kLeftMm, l.y, false);
    step_down(l, 20);
  } else {
    // Without a legal form the year line stands 12 below this point; with one it stands 20 below
    // the legal form.
    step_down(l, 12);
  }
  text(l, fmt::format("Jaarrekening {}", year), 18, kLeftMm, l.y, true);
  step_down(l, 12);
  text(l, fmt::format("Gegenereerd op {}", generated_on), 10, kLeftMm, l.y, false);
  new_page(l);
}

void subtotal_row(PdfLayout& l, std::string_view label, const json& figure) {
  row3(l, label, amount_text(figure, "current"), amount_text(figure, "previous"), true);
}

void balance_sheet(PdfLayout& l, const json& balance, std::int32_t year, const YearDays& days) {
  // The year in the heading is that of the closing day, while the column header gets the fiscal
  // year: for days ending on 30 June 2027 the heading says 2027 whatever `year` is.
  heading(l, fmt::format("Balans per {} {}", core::dutch_day_month(days.last), days.last.year()));
  text(l, "Activa", 11, kLeftMm, l.y, true);
  step_down(l, 6);
  year_columns_header(l, year);
  write_group(l, member(balance, "assets"), "Totaal activa");
  step_down(l, 4);
  room_for(l, 20);
  text(l, "Passiva", 11, kLeftMm, l.y, true);
  step_down(l, 6);
  year_columns_header(l, year);
  write_group(l, member(balance, "liabilities"), "Totaal passiva");
  new_page(l);
}

void profit_and_loss(PdfLayout& l, const json& pl, std::int32_t year) {
  heading(l, fmt::format("Winst- en verliesrekening over {}", year));
  year_columns_header(l, year);
  write_group(l, member(pl, "revenue"), "Som der bedrijfsopbrengsten");
  write_group(l, member(pl, "cost_of_sales"), "Inkoopwaarde van de omzet");
  subtotal_row(l, "Bruto-marge", member(pl, "gross_margin"));
  step_down(l, 3);
  write_group(l, member(pl, "expenses"), "Som van de bedrijfskosten");
  subtotal_row(l, "Bedrijfsresultaat", member(pl, "operating_result"));
  step_down(l, 3);
  write_group(l, member(pl, "financial"), "Som van de financiele baten en lasten");
  subtotal_row(l, "Resultaat voor belastingen", member(pl, "result_before_tax"));
  new_page(l);
}

void general_notes(PdfLayout& l, const json& texts) {
  heading(l, "Algemene toelichting");
  static constexpr std::pair<const char*, const char*> kNotes[] = {
      {"Aard van de bedrijfsactiviteiten", "business_activity"},
      {"Grondslagen van waardering", "valuation_principles"},
      {"Grondslagen van resultaatbepaling", "result_principles"},
  };
  for (const auto& [subheading, key] : kNotes) {
    room_for(l, 15);
    step_down(l, 3);
    text(l, subheading, 11, kLeftMm, l.y, true);
    step_down(l, 6);
    const std::string note = text_of(texts, key);
    // A note of blanks only counts as missing, so its subheading gets the dash.
    if (!blank(note)) {
      paragraph(l, note);
    } else {
      text(l, "—", 9, kLeftMm, l.y, false);
      step_down(l, 5);
    }
    step_down(l, 3);
  }
  // The notes on the balance sheet are drawn right after this without opening a page, so this call
  // has to stay the last.
  new_page(l);
}

void fixed_asset_schedule(PdfLayout& l, const json& categories, const YearDays& days) {
  const std::string opening = core::dutch_day_month(days.first),
                    closing = core::dutch_day_month(days.last);
  new_page(l);
  heading(l, "Mutatie-overzicht materiele vaste activa");
  for (const json& c : categories) {
    // A category moves down 3 + 6, nine rows of 5 and two gaps of 2, which is 58 before its
    // closing gap, so a room of 60 covers it.
    room_for(l, 60);
    step_down(l, 3);
    text(l, text_of(c, "name"), 11, kLeftMm, l.y, true);
    step_down(l, 6);
    auto row = [&](std::string_view label, const char* key, bool bold) {
      row3(l, label, amount_text(c, key), "", bold);
    };
    row("Aanschafwaarde per " + opening, "opening_cost", false);
    row("Afschrijvingen per " + opening, "opening_depreciation", false);
    row("Boekwaarde per " + opening, "opening_book_value", true);
    step_down(l, 2);
    // The year's net movement from additions and disposals, so that the schedule adds up:
    // closing book value - opening book value - the year's depreciation.
    const core::Decimal movement = amount_of(c, "closing_book_value") -
                                   amount_of(c, "opening_book_value") -
                                   amount_of(c, "depreciation_this_year");
    // Depreciation is expected as a negative amount: 8466.67 - 13512.50 - (-3014.58) gives
    // -2031.25. With a positive one the rows would no longer add up.
    row3(l, "(Des)investeringen/correcties", format_amount(movement), "", false);
    row("Afschrijvingen", "depreciation_this_year", false);
    step_down(l, 2);
    row("Aanschafwaarde per " + closing, "closing_cost", false);
    row("Afschrijvingen per " + closing, "closing_depreciation", false);
    row("Boekwaarde per " + closing, "closing_book_value", true);
    // The percentage is printed as its text, without amount formatting: 25 shows as 25%, and a
    // missing one as 0%.
    row3(l, "Afschrijvingspercentage", text_of(c, "depreciation_pct", "0") + "%", "", false);
    step_down(l, 4);
  }
}

void capital_mutations(PdfLayout& l, const json& stakeholders, const YearDays& days) {
  new_page(l);
  heading(l, "Kapitaal-mutaties per belanghebbende");
  for (const json& s : stakeholders) {
    // The subheading and six rows take 3 + 6 + 30 = 39, and 43 with the gap after them, which fits
    // in 45.
    room_for(l, 45);
    step_down(l, 3);
    text(l, text_of(s, "name"), 11, kLeftMm, l.y, true);
    step_down(l, 6);
    // When a stakeholder has no mutation this is null, and each row below shows a zero amount.
    const json& m = member(s, "capital_mutation");
    row3(l, "Stand per " + core::dutch_day_month(days.first), amount_text(m, "opening_balance"),
         "", false);
    row3(l, "Af: opnamen", amount_text(m, "withdrawals"), "", false);
    row3(l, "Bij: stortingen", amount_text(m, "deposits"), "", false);
    row3(l, "Bij: rentevergoeding over boekjaar", amount_text(m, "interest"), "", false);
    row3(l, "Aandeel in resultaat over boekjaar", amount_text(m, "share_of_result"), "", false);
    row3(l, "Stand per " + core::dutch_day_month(days.last), amount_text(m, "closing_balance"),
         "", true);
    step_down(l, 4);
  }
}

void other_information(PdfLayout& l, const json& doc, const json& texts) {
  const std::string destination = text_of(texts, "profit_destination");
  // The size is compared letter for letter: Groot with a capital matches neither value below, and
  // a missing size counts as klein, which shows no continuity statement.
  const std::string size = text_of(doc, "company_size", "klein");
  const std::string continuity = text_of(texts, "continuity_statement");
  const bool show_destination = !blank(destination);
  const bool show_continuity = (size == "groot" || size == "middelgroot") && !blank(continuity);
  // Checked before new_page, so that no page with a heading alone is written.
  if (!show_destination && !show_continuity) return;
  new_page(l);
  heading(l, "Overige gegevens");
  if (show_destination) {
    text(l, "Bestemming van het resultaat", 11, kLeftMm, l.y, true);
    step_down(l, 6);
    paragraph(l, destination);
  }
  if (show_continuity) {
    if (show_destination) step_down(l, 8);
    text(l, "Continuïteitsverklaring", 11, kLeftMm, l.y, true);
    step_down(l, 6);
    paragraph(l, continuity);
  }
}

}  // namespace

void write_group(PdfLayout& l, const json& group, std::string_view total_label) {
  for (const json& s : list_of(group, "sections"))
    if (!flag_of(s, "calculated"))
      row3(l, text_of(s, "label"), amount_text(s, "current_total"),
           amount_text(s, "previous_total"), false);
  step_down(l, 1);
  hline(l, l.y);
  step_down(l, 4);
  // The total comes from the document, so leaving out the calculated sections above does not
  // change it. A null group yields the rule and a total row of zeros.
  row3(l, total_label, amount_text(group, "total_current"), amount_text(group, "total_previous"),
       true);
  step_down(l, 2);
}

void write_section_tree(PdfLayout& l, const json& group) {
  for (const json& s : list_of(group, "sections")) {
    const json& accounts = list_of(s, "accounts");
    // All of this is tested before anything is drawn, so a skipped section leaves neither a
    // subheading nor a gap.
    if (!flag_of(s, "show_detail") || flag_of(s, "calculated") || accounts.empty()) continue;
    const std::string label = text_of(s, "label");
    room_for(l, 10);
    step_down(l, 2);
    text(l, label, 10, kLeftMm, l.y, true);
    step_down(l, 5);
    for (const json& a : accounts) {
      room_for(l, 6);
      text(l, fmt::format("{}  {}", text_of(a, "account_id"), text_of(a, "description")), 9, 24,
           l.y, false);
      text(l, amount_text(a, "current"), 9, kCurrentColumnMm, l.y, false);
      text(l, amount_text(a, "previous"), 9, kPreviousColumnMm, l.y, false);
      step_down(l, 5);
    }
    step_down(l, 1);
    hline(l, l.y);
    step_down(l, 4);
    row3(l, fmt::format("Totaal {}", label), amount_text(s, "current_total"),
         amount_text(s, "previous_total"), true);
    step_down(l, 3);
  }
}

core::Result<AnnualReportPdf> render_report_document(std::string_view document_json,
                                                     std::string_view company_id,
                                                     std::int32_t fiscal_year,
                                                     const YearDays& days,
                                                     std::string_view generated_on) {
  // Text that is no JSON object reads like a document without members.
  const json doc = json::parse(document_json, nullptr, false);
  const std::string name = text_of(doc, "company_name", company_id);
  const std::string city = text_of(doc, "company_city");
  const std::string legal_form = text_of(doc, "legal_form");
  // These are references into `doc`, which has to stay alive and unchanged until the last chapter
  // is drawn.
  const json& balance = member(doc, "balance");
  const json& pl = member(doc, "profit_loss");
  const json& texts = member(doc, "texts");

  std::string header_title = city.empty()
                                 ? fmt::format("{} — Jaarrekening {}", name, fiscal_year)
                                 : fmt::format("{} — {} — Jaarrekening {}", name, city, fiscal_year);
  PdfLayout l(fmt::format("Jaarrekening {} — {}", fiscal_year, name), std::move(header_title));
  cover(l, name, city, legal_form, fiscal_year, generated_on);
  balance_sheet(l, balance, fiscal_year, days);
  profit_and_loss(l, pl, fiscal_year);
  general_notes(l, texts);

  heading(l, fmt::format("Toelichting op de balans per {} {}", core::dutch_day_month(days.last),
                         days.last.year()));
  write_section_tree(l, member(balance, "assets"));
  write_section_tree(l, member(balance, "liabilities"));

  const json& categories = list_of(member(doc, "fixed_assets"), "categories");
  if (!categories.empty()) fixed_asset_schedule(l, categories, days);
  const json& stakeholders = list_of(doc, "stakeholders");
  if (!stakeholders.empty()) capital_mutations(l, stakeholders, days);

  const std::string obligations = text_of(texts, "off_balance_obligations");
  if (!blank(obligations)) {
    new_page(l);
    heading(l, "Niet in de balans opgenomen verplichtingen");
    paragraph(l, obligations);
  }

  new_page(l);
  heading(l, fmt::format("Toelichting op de winst- en verliesrekening over {}", fiscal_year));
  for (const char* group : {"revenue", "cost_of_sales", "expenses", "financial"})
    write_section_tree(l, member(pl, group));

  other_information(l, doc, texts);

  // The layout is given up to finish here, so no drawing may follow.
  KORVANTA_TRY(bytes, finish(std::move(l)));
  return AnnualReportPdf{std::move(bytes),
                         fmt::format("jaarrekening-{}-{}.pdf", fiscal_year, company_id)};
}

std::string inline_disposition(std::string_view file_name) {
  std::string name;
  name.reserve(file_name.size());
  for (char c : file_name) {
    // char may be signed: without the cast the bytes of UTF-8 letters, 0x80 and up, would be
    // negative, count as below 0x20 and drop the name.
    const auto b = static_cast<unsigned char>(c);
    // A carriage return or line feed would end the header line, so one control byte gives up the
    // whole name, also what was collected so far. A tab is let through.
    if ((b < 0x20 && b != '\t') || b == 0x7F) return "inline";
    if (c != '"') name += c;
  }
  return "inline; filename=\"" + name + "\"";
}

}  // namespace korvanta::pdf
