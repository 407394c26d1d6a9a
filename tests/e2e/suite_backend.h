// The back-end of a whole-suite test: QvHandSet started in a test's program
// folder without arguments, so that it starts the real gateway ZQ on the
// test's port, and the report of a failed test. Test thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"

namespace e2e {

// Puts QvHandSet and ZQ into `app`, with the printer folder "prints" and
// SystemSet/handSet.ini naming the database `connection_string` (the
// base-data tables written at the start, every printer name printing into
// that folder). Throws std::runtime_error when they were not built.
void AddSuite(SuiteAppDir& app, const std::string& connection_string);

// The demo's counter 1: the computer the checkout library settles for.
inline constexpr const char* kDemoCounter = "POS1";

// Sets QV_ZQ_PORT to `port` (for the programs started after) and starts
// `app`'s QvHandSet, as the computer `computer_name` (QV_COMPUTER_NAME) when
// given. Throws IoError as RunningProgram.
std::unique_ptr<RunningProgram> StartBackend(
    const SuiteAppDir& app, std::uint16_t port,
    const char* computer_name = nullptr);

// Waits until the gateway of `backend` accepts connections on `port`.
bool GatewayListens(RunningProgram& backend, std::uint16_t port);

// The reply (UTF-8) of one ANSI handheld request to the gateway on `port`,
// on a connection of its own; nullopt when none came within `deadline`.
// Throws platform::net::NetError when it cannot connect.
std::optional<std::string> ExchangeOnce(
    std::uint16_t port, const std::string& request,
    std::chrono::milliseconds deadline = kDeadline);

// The same from the loopback address `from` (another computer of the
// network, as the gateway sees it). Throws std::runtime_error when it cannot
// connect.
std::optional<std::string> ExchangeOnceFrom(
    const std::string& from, std::uint16_t port, const std::string& request,
    std::chrono::milliseconds deadline = kDeadline);

// Kills `app`'s gateway (kill -9, by the pid of its ZQ.pid) and waits until
// `backend` started another that listens on `port`; whether it did.
bool KillGateway(const SuiteAppDir& app, RunningProgram& backend,
                 std::uint16_t port);

// The finished tickets of `app`'s printer folder "prints" (a ticket being
// written is a hidden file), in the order of their names.
std::vector<std::string> PrintedTickets(const SuiteAppDir& app);
// The kitchen prints after the reply: the tickets once there are `count`, or
// what there is after the generous wait of `backend`.
std::vector<std::string> TicketsOnceThere(RunningProgram& backend,
                                          const SuiteAppDir& app,
                                          std::size_t count);

// Unsets QV_ZQ_PORT; when `failed`, writes the programs' output and the
// folder's log and gate files to stderr.
void ReportSuite(const SuiteAppDir& app, RunningProgram* backend, bool failed);

}  // namespace e2e
