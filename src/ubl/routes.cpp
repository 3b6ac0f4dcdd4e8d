/*
 * Serves the e-invoice of one booking in two forms: as an XML attachment and as a JSON record with
 * the file name, the text and its size. Both handlers call build_invoice with the call's company
 * and the id from the query, and take from it a pair of file name and XML. When the build fails,
 * KORVANTA_TRY returns its error before a response is made.
 */
#include "ubl/routes.h"

#include <cstdint>
#include <string>

#include "routes/route.h"
#include "ubl/builder.h"
#include "ubl/query_records.h"

namespace korvanta::ubl {

struct UblPreview {
  std::string filename;
  std::string xml;
  std::int64_t size_bytes = 0;
};

}  // namespace korvanta::ubl

namespace korvanta {
template <>
inline constexpr auto json::schema<ubl::UblPreview> =
    json::record("UblPreview", json::req(&ubl::UblPreview::filename, "filename"),
                 json::req(&ubl::UblPreview::xml, "xml"),
                 json::req(&ubl::UblPreview::size_bytes, "size_bytes"));
}  // namespace korvanta

namespace korvanta::ubl {

namespace {

core::Result<http::Response> download(const routes::Call& call, const CompanyRowIdQuery& q) {
  KORVANTA_TRY(invoice, build_invoice(call.state.pool, call.company, q.id));
  http::Response res(200);
  res.set_header("Content-Type", "application/xml; charset=utf-8");
  // The file name holds only letters, digits, "-", "_" and ".": safe in the header as it is.
  res.set_header("Content-Disposition", "attachment; filename=\"" + invoice.first + "\"");
  res.set_body(std::move(invoice.second));
  return res;
}

core::Result<UblPreview> preview(const routes::Call& call, const CompanyRowIdQuery& q) {
  KORVANTA_TRY(invoice, build_invoice(call.state.pool, call.company, q.id));
  // Taken before the text is moved out of the pair on the next line; afterwards the size would no
  // longer be that of the document. It counts bytes, so an "é" in UTF-8 adds two.
  const auto size = static_cast<std::int64_t>(invoice.second.size());
  return UblPreview{std::move(invoice.first), std::move(invoice.second), size};
}

}  // namespace

http::Router routes(const state::AppState& state) {
  // An invoice shows the customer's and the company's particulars: a report export.
  return routes::table(state, {
                                  routes::get<CompanyRowIdQuery>(
                                      "/", routes::key("report.export"), download),
                                  routes::get<CompanyRowIdQuery>(
                                      "/preview", routes::key("report.export"), preview),
                              });
}

}  // namespace korvanta::ubl
