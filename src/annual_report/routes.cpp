/*
 * Builds the area's single router: the structure table is the base, and the data, asset, document
 * and PDF tables are mounted on it at "/".
 */
#include "annual_report/routes.h"

#include "annual_report/route_tables.h"

namespace korvanta::annual_report {

http::Router routes(const state::AppState& state) {
  http::Router router = structure_routes(state);
  router.mount("/", data_routes(state));
  router.mount("/", asset_routes(state));
  router.mount("/", document_routes(state));
  router.mount("/", pdf_routes(state));
  return router;
}

}  // namespace korvanta::annual_report
