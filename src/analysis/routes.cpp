/*
 * Binds the paths of this area to thin handlers, each of which makes one service call and returns
 * its result unchanged. A handler gets the Call, the query record and, for a POST, the body
 * record; it hands on the pool, the company and whatever the service needs from those records. The
 * company comes from call.company, never from the query record, which is why many handlers leave
 * that parameter unnamed. The table at the end joins path, access rule and handler.
 */
#include "analysis/routes.h"

#include "analysis/query_records.h"
#include "analysis/service.h"
#include "routes/route.h"

namespace korvanta::analysis {

namespace {

using routes::Call;

// CompanyQuery is unused here but must stay in the signature, since the route is declared with it
// as its query type.
core::Result<DimensionList> get_dimensions(const Call& call, const CompanyQuery&) {
  return list_dimensions(call.state.pool, call.company);
}
core::Result<Created> post_dimension(const Call& call, const CompanyQuery&,
                                     const DimensionPayload& p) {
  return create_dimension(call.state.pool, call.company, p);
}
core::Result<StatusAnswer> post_dimension_update(const Call& call, const CompanyQuery&,
                                                 const UpdateDimensionPayload& p) {
  return update_dimension(call.state.pool, call.company, p);
}
// IdPayload serves the deletion of dimensions and of values alike, so the path alone decides which
// kind of id it holds.
core::Result<StatusAnswer> post_dimension_delete(const Call& call, const CompanyQuery&,
                                                 const IdPayload& p) {
  return delete_dimension(call.state.pool, call.company, p.id);
}

// An absent `dimension_id` is passed on as an empty optional, not as an error, and widens the list
// to all dimensions.
core::Result<ValueList> get_values(const Call& call, const DimensionValuesQuery& q) {
  return list_values(call.state.pool, call.company, q.dimension_id, q.include_archived);
}
core::Result<Created> post_value(const Call& call, const CompanyQuery&, const ValuePayload& p) {
  return create_value(call.state.pool, call.company, p);
}
core::Result<StatusAnswer> post_value_update(const Call& call, const CompanyQuery&,
                                             const UpdateValuePayload& p) {
  return update_value(call.state.pool, call.company, p);
}
core::Result<StatusAnswer> post_value_delete(const Call& call, const CompanyQuery&,
                                             const IdPayload& p) {
  return delete_value(call.state.pool, call.company, p.id);
}
core::Result<ValueUsage> get_usage(const Call& call, const ValueUsageQuery& q) {
  return value_usage(call.state.pool, call.company, q.value_id);
}

// Both numbers are needed, as a line number only identifies a line within its transaction;
// get_transaction_tags covers the whole transaction.
core::Result<LineTagList> get_line_tags(const Call& call, const TransactionLineQuery& q) {
  return list_line_tags(call.state.pool, call.company, q.transaction_id, q.line_nr);
}
core::Result<TransactionTagList> get_transaction_tags(const Call& call,
                                                      const TransactionQuery& q) {
  return list_transaction_tags(call.state.pool, call.company, q.transaction_id);
}
core::Result<StatusAnswer> post_tag(const Call& call, const CompanyQuery&, const TagPayload& p) {
  return tag_line(call.state.pool, call.company, p);
}
// Takes many tags in one body and answers with a TaggedBatch, where post_tag answers with a plain
// status.
core::Result<TaggedBatch> post_tag_batch(const Call& call, const CompanyQuery&,
                                         const TagBatchPayload& p) {
  return tag_lines_batch(call.state.pool, call.company, p);
}
core::Result<StatusAnswer> post_untag(const Call& call, const CompanyQuery&,
                                      const UntagPayload& p) {
  return untag_line(call.state.pool, call.company, p);
}

}  // namespace

// Every GET here uses `read` and every POST uses `manage`, so a new route that changes data
// belongs under `manage`. The template arguments name the query record first and then the body,
// and must match the handler's parameters. "/dimensions" and "/values" each appear twice, told
// apart by method; updates and deletions are POSTs to paths of their own.
http::Router routes(const state::AppState& state) {
  const auto manage = routes::key("analysis.manage");
  const auto read = routes::no_key("every member of the company reads its dimensions and tags");
  return routes::table(
      state,
      {
          routes::get<CompanyQuery>("/dimensions", read, get_dimensions),
          routes::post<CompanyQuery, DimensionPayload>("/dimensions", manage, post_dimension),
          routes::post<CompanyQuery, UpdateDimensionPayload>("/dimensions/update", manage,
                                                             post_dimension_update),
          routes::post<CompanyQuery, IdPayload>("/dimensions/delete", manage,
                                                post_dimension_delete),
          routes::get<DimensionValuesQuery>("/values", read, get_values),
          routes::post<CompanyQuery, ValuePayload>("/values", manage, post_value),
          routes::post<CompanyQuery, UpdateValuePayload>("/values/update", manage,
                                                         post_value_update),
          routes::post<CompanyQuery, IdPayload>("/values/delete", manage, post_value_delete),
          routes::get<TransactionLineQuery>("/lines", read, get_line_tags),
          routes::get<TransactionQuery>("/lines/by-transaction", read, get_transaction_tags),
          routes::post<CompanyQuery, TagPayload>("/lines/tag", manage, post_tag),
          routes::post<CompanyQuery, TagBatchPayload>("/lines/tag-batch", manage,
                                                      post_tag_batch),
          routes::post<CompanyQuery, UntagPayload>("/lines/untag", manage, post_untag),
          routes::get<ValueUsageQuery>("/usage", read, get_usage),
      });
}

}  // namespace korvanta::analysis
