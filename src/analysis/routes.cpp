#include "analysis/routes.h"

#include "analysis/query_records.h"
#include "analysis/service.h"
#include "routes/route.h"

namespace korvanta::analysis {

namespace {

using routes::Call;

core::Result<DimensionList> get_dimensions(const Call& call, const CompanyQuery&) {
  db::Pool pool = call.state.pool;
  return list_dimensions(pool, call.company);
}
core::Result<Created> post_dimension(const Call& call, const CompanyQuery&,
                                     const DimensionPayload& p) {
  db::Pool pool = call.state.pool;
  return create_dimension(pool, call.company, p);
}
core::Result<StatusAnswer> post_dimension_update(const Call& call, const CompanyQuery&,
                                                 const UpdateDimensionPayload& p) {
  db::Pool pool = call.state.pool;
  return update_dimension(pool, call.company, p);
}
core::Result<StatusAnswer> post_dimension_delete(const Call& call, const CompanyQuery&,
                                                 const IdPayload& p) {
  db::Pool pool = call.state.pool;
  return delete_dimension(pool, call.company, p.id);
}

core::Result<ValueList> get_values(const Call& call, const DimensionValuesQuery& q) {
  db::Pool pool = call.state.pool;
  return list_values(pool, call.company, q.dimension_id, q.include_archived);
}
core::Result<Created> post_value(const Call& call, const CompanyQuery&, const ValuePayload& p) {
  db::Pool pool = call.state.pool;
  return create_value(pool, call.company, p);
}
core::Result<StatusAnswer> post_value_update(const Call& call, const CompanyQuery&,
                                             const UpdateValuePayload& p) {
  db::Pool pool = call.state.pool;
  return update_value(pool, call.company, p);
}
core::Result<StatusAnswer> post_value_delete(const Call& call, const CompanyQuery&,
                                             const IdPayload& p) {
  db::Pool pool = call.state.pool;
  return delete_value(pool, call.company, p.id);
}
core::Result<ValueUsage> get_usage(const Call& call, const ValueUsageQuery& q) {
  db::Pool pool = call.state.pool;
  return value_usage(pool, call.company, q.value_id);
}

core::Result<LineTagList> get_line_tags(const Call& call, const TransactionLineQuery& q) {
  db::Pool pool = call.state.pool;
  return list_line_tags(pool, call.company, q.transaction_id, q.line_nr);
}
core::Result<TransactionTagList> get_transaction_tags(const Call& call,
                                                      const TransactionQuery& q) {
  db::Pool pool = call.state.pool;
  return list_transaction_tags(pool, call.company, q.transaction_id);
}
core::Result<StatusAnswer> post_tag(const Call& call, const CompanyQuery&, const TagPayload& p) {
  db::Pool pool = call.state.pool;
  return tag_line(pool, call.company, p);
}
core::Result<TaggedBatch> post_tag_batch(const Call& call, const CompanyQuery&,
                                         const TagBatchPayload& p) {
  return tag_lines_batch(call.state.pool, call.company, p);
}
core::Result<StatusAnswer> post_untag(const Call& call, const CompanyQuery&,
                                      const UntagPayload& p) {
  db::Pool pool = call.state.pool;
  return untag_line(pool, call.company, p);
}

}  // namespace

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
