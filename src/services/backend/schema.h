#pragma once
// The store's tables, created and migrated when a store opens.

#include "services/backend/sql.h"

namespace vantrel::backend {

/// The schema version this build writes.
inline constexpr int kSchemaVersion = 4;

/// Brings the database to `version` (this build's by default), applying every missing migration
/// in one transaction (PostgreSQL: under an advisory lock, so servers starting together migrate
/// once). A database from a newer build is refused. Throws sql::Failure.
void MigrateSchema(sql::Connection& connection, int version = kSchemaVersion);

}  // namespace vantrel::backend
