#include "bank/routes.h"

#include "bank/answers.h"
#include "bank/bank_records.h"
#include "bank/booking.h"
#include "bank/import.h"
#include "bank/open_items.h"
#include "bank/query_records.h"
#include "bank/repository.h"
#include "bank/statement_answer.h"
#include "queries/query_records.h"
#include "http/multipart.h"
#include "routes/form_route.h"
#include "routes/route.h"

namespace korvanta::bank {
namespace {

// The largest statement file taken.
constexpr std::size_t kUploadLimit = 50 * 1024 * 1024;

core::DomainError import_error(std::string text) {
  return core::DomainError::import_error(std::move(text));
}

// Every part of the form, whatever its name, in arrival order: the bytes appended to one
// buffer, the last part's file name kept. The data of a form's only part is read in one piece,
// a view into the body, and is not copied.
core::Result<Upload> read_upload(http::Request& request) {
  auto form = http::MultipartReader::open(request);
  if (!form) return core::fail(import_error("Upload error: " + std::string(http::kInvalidBoundaryText)));
  Upload up;
  KORVANTA_CHECK(http::read_form(
      *form,
      [&](http::FormPart& part) -> core::Result<http::FormStep> {
        up.file_name = part.field.file_name.value_or("");
        if (up.bytes.empty() && up.part.empty()) {
          up.part = part.data;
          return http::FormStep::Next;
        }
        // A second part with data: from here on they are joined.
        if (!up.part.empty()) {
          up.bytes.assign(up.part);
          up.part = {};
        }
        up.bytes.append(part.data);
        return http::FormStep::Next;
      },
      [](std::string text) { return import_error("Upload error: " + text); }));
  return up;
}

// The answer lists every entry of the statement: written while it is sent.
core::Result<http::Response> parse_statement(const routes::Call& call,
                                             const BankImportQuery& query) {
  KORVANTA_TRY(upload, read_upload(call.request));
  KORVANTA_TRY(file, import_statement(call.state.pool, call.company, query, std::move(upload)));
  return statement_answer(std::move(file));
}

core::Result<BookAnswer> book(const routes::Call& call, const routes::None&,
                              const BookRequest& body) {
  const auto user = call.user();
  return book_entries(call.state.pool, call.company, body,
                      user ? std::optional<std::string_view>(*user) : std::nullopt);
}

// ---- the bank inbox

core::Result<StagingList> list_staging(const routes::Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(items, storage::list_unbooked(call.state.pool, call.company));
  return StagingList{std::move(items)};
}

core::Result<StagingCount> staging_count(const routes::Call& call, const queries::CompanyQuery&) {
  KORVANTA_TRY(count, storage::count_unbooked(call.state.pool, call.company));
  return StagingCount{count};
}

core::Result<DismissAnswer> dismiss_staging(const routes::Call& call, const routes::None&,
                                            const DismissBody& body) {
  KORVANTA_TRY(count, storage::dismiss_lines(call.state.pool, call.company, body.ids));
  return DismissAnswer{"dismissed", count};
}

// ---- open items

// The answer is an OpenItemList, written while it is sent.
core::Result<http::Response> list_open_items(const routes::Call& call,
                                             const OpenItemsQuery& query) {
  return open_items_answer(call.state.pool, call.company, query);
}

core::Result<OpenItemSummary> summarise_open_items(const routes::Call& call,
                                                   const OpenItemsQuery& query) {
  return open_items_summary(call.state.pool, call.company, query);
}

// ---- CSV bank profiles

core::Result<ProfileList> list_profiles(const routes::Call& call) {
  KORVANTA_TRY(items, storage::list_profiles(call.state.pool));
  return ProfileList{std::move(items)};
}

core::Result<ProfileSaved> save_profile(const routes::Call& call, const routes::None&,
                                        const SaveProfileBody& body) {
  KORVANTA_CHECK(storage::save_profile(call.state.pool, body));
  return ProfileSaved{"saved", body.id};
}

core::Result<StatusAnswer> delete_profile(const routes::Call& call, const queries::IdQuery& query) {
  const std::string id = query.id.value_or("");
  KORVANTA_TRY(builtin, storage::profile_is_builtin(call.state.pool, id));
  if (builtin) return core::fail(core::DomainError::validation("error.bank.builtin_readonly"));
  KORVANTA_CHECK(storage::delete_profile(call.state.pool, id));
  return StatusAnswer{"deleted"};
}

// Profiles belong to the installation: no company is asked for.
const routes::RouteSettings kInstallation{.company_guard = false};

}  // namespace

http::Router routes(const state::AppState& state) {
  return routes::table(
      state,
      {
          // A body that is no multipart form, or one beyond the upload limit, is refused before
          // the guards (400 or 413, plain text).
          // Its answer is a BankStatementFile, written while it is sent.
          routes::answering<BankStatementFile>(routes::form_route(
              routes::post<BankImportQuery>("/parse", routes::key("bank.import"), parse_statement,
                                            {.body_limit = kUploadLimit}),
              {}, routes::OversizedBody::BeforeGuards)),
          routes::post<routes::None, BookRequest>("/book", routes::key("booking.create"), book),
          routes::get<queries::CompanyQuery>(
              "/staging", routes::no_key("every member of the company sees its bank inbox"),
              list_staging),
          routes::get<queries::CompanyQuery>("/staging/count", routes::no_key("as the list"),
                                             staging_count),
          routes::post<routes::None, DismissBody>("/staging/dismiss", routes::key("bank.import"),
                                                  dismiss_staging),
          routes::answering<OpenItemList>(routes::get<OpenItemsQuery>(
              "/open-items", routes::no_key("every member of the company reads its open items"),
              list_open_items)),
          routes::get<OpenItemsQuery>("/open-items/summary", routes::no_key("as the list"),
                                      summarise_open_items),
          routes::get("/profiles",
                      routes::no_key("every signed-in caller reads the installation's profiles"),
                      list_profiles, kInstallation),
          // Profiles serve every company: changing them is the installation's administration.
          routes::post<routes::None, SaveProfileBody>(
              "/profiles", routes::default_company_key("admin.settings"), save_profile,
              kInstallation),
          routes::del<queries::IdQuery>("/profiles/delete",
                                        routes::default_company_key("admin.settings"),
                                        delete_profile, kInstallation),
      });
}

}  // namespace korvanta::bank
