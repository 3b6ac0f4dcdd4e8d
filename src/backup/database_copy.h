#pragma once
// Copies of the whole database for an administrator to take away: the database file and an
// SQL dump that replays into an empty database.

#include <memory>
#include <string>

#include "core/error.h"
#include "db/pool.h"
#include "http/response.h"

namespace korvanta::backup {

// A consistent copy of the database (what is still in the write-ahead log included), made into
// a private temporary file that is removed from the directory before it is sent: the answer
// reads it from its open descriptor.
core::Result<http::Response> download_database(const db::Pool& pool);

// The SQL text of the whole database, made piece by piece while it is sent, in one read
// transaction so that it is one moment's state: tables, then their rows (and the AUTOINCREMENT
// counters), then indexes, triggers and views, so that no trigger fires during the replay;
// foreign keys are off while it runs. Rows go from the statement into the piece as they are
// stepped, so memory stays at one piece however large the database. The header and the schema
// are read before the answer starts: a failing schema read is an error answer, not a cut one.
// A table that cannot be read gets a skip line; one whose reading fails after some of its rows
// went out cuts the answer short.
core::Result<std::shared_ptr<http::BodyStream>> open_sql_dump(const db::Pool& pool);
core::Result<http::Response> dump_sql(const db::Pool& pool);

// One stored value as an SQL literal: REAL keeps a decimal point so that it reads back as REAL.
std::string sql_literal(const db::Row::Value& value);

}  // namespace korvanta::backup
