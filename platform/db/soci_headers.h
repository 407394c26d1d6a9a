// SOCI's session, error and backend headers without its optional Boost
// integration (Debian's build announces Boost, which the suite does not use;
// the session classes do not depend on it). Internal to platform/db.
#pragma once

// clang-format off
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME

#include <soci/error.h>
#include <soci/session.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
// clang-format on

namespace platform::db::internal {

// The native handle behind a SOCI session (`member` of its backend). SOCI
// does not export the type information of its backend classes, so the
// sanitizer's checks of this downcast are switched off here (the backend is
// known from the open call).
template <typename SessionBackend, typename Handle>
__attribute__((no_sanitize("vptr"))) Handle NativeHandle(
    soci::session& session, Handle SessionBackend::*member) {
  return static_cast<SessionBackend*>(session.get_backend())->*member;
}

}  // namespace platform::db::internal
