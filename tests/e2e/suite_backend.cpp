/*
 * Sets up and drives the whole suite inside a SuiteAppDir. AddSuite installs the back-end
 * QvHandSet and the gateway ZQ with settings that send prints to the "prints" folder, and must
 * come before StartBackend. StartBackend passes the port through the environment. The exchange
 * helpers act as a handheld over TCP. KillGateway kills ZQ by its pid file and waits for a
 * replacement. PrintedTickets and TicketsOnceThere read the printer folder. ReportSuite comes
 * last: it clears the port variable and dumps output only on failure.
 */
#include "tests/e2e/suite_backend.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/handheld_client.h"
#include "tools/loopback_port.h"

namespace e2e {

void AddSuite(SuiteAppDir& app, const std::string& connection_string) {
  app.AddProgram("QvHandSet");
  app.AddProgram("ZQ");
  // The prints folder is made before the settings name it, so the folder printer has somewhere to
  // write.
  std::filesystem::create_directories(app.path() / "prints");
  app.WriteFile("SystemSet/handSet.ini",
                "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\n"
                "ConnString=" +
                    connection_string +
                    "\r\n[Printers]\r\n*=folder:prints\r\n");
}

std::unique_ptr<RunningProgram> StartBackend(const SuiteAppDir& app,
                                             std::uint16_t port,
                                             const char* computer_name) {
  ::setenv("QV_ZQ_PORT", std::to_string(port).c_str(), 1);
  if (computer_name != nullptr) ::setenv("QV_COMPUTER_NAME", computer_name, 1);
  std::unique_ptr<RunningProgram> backend = std::make_unique<RunningProgram>(
      app.path() / "QvHandSet", std::vector<std::string>{}, app.path());
  // QV_COMPUTER_NAME is removed right after the start, so only this back-end sees it.
  if (computer_name != nullptr) ::unsetenv("QV_COMPUTER_NAME");
  return backend;
}

bool GatewayListens(RunningProgram& backend, std::uint16_t port) {
  // Polls through the back-end's WaitUntil until the port accepts a connection; the result is
  // whatever WaitUntil returns.
  return backend.WaitUntil([port] { return tools::PortAccepts(port); });
}

std::optional<std::string> ExchangeOnce(std::uint16_t port,
                                        const std::string& request,
                                        std::chrono::milliseconds deadline) {
  // The connect gets its own 5 s limit, separate from the exchange deadline.
  tools::HandheldClient handheld = tools::HandheldClient::Connect(
      "127.0.0.1", port, std::chrono::seconds(5));
  return handheld.Exchange(request, tools::HandheldEncoding::kAnsi, deadline);
}

std::optional<std::string> ExchangeOnceFrom(
    const std::string& from, std::uint16_t port, const std::string& request,
    std::chrono::milliseconds deadline) {
  tools::HandheldClient handheld(tools::ConnectFromLoopback(from, port));
  return handheld.Exchange(request, tools::HandheldEncoding::kAnsi, deadline);
}

bool KillGateway(const SuiteAppDir& app, RunningProgram& backend,
                 std::uint16_t port) {
  const std::optional<std::string> pid_file = app.ReadFile("ZQ.pid");
  if (!pid_file) return false;
  // atoi gives 0 for text that is not a number; pids 0 and 1 are refused, because kill(0) would
  // signal this whole process group.
  const pid_t zq = std::atoi(pid_file->c_str());
  if (zq <= 1 || ::kill(zq, SIGKILL) != 0) return false;
  // The wait ends only when the pid file holds a different pid and the port accepts again; a
  // missing pid file counts as unchanged through value_or.
  return backend.WaitUntil([&] {
    return app.ReadFile("ZQ.pid").value_or(*pid_file) != *pid_file &&
           tools::PortAccepts(port);
  });
}

std::vector<std::string> PrintedTickets(const SuiteAppDir& app) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(app.path() / "prints")) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(".")) names.push_back(std::move(name));
  }
  // directory_iterator has no set order, so names are sorted to give the same ticket order on
  // every run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> tickets;
  for (const std::string& name : names) {
    tickets.push_back(app.ReadFile("prints/" + name).value_or(""));
  }
  return tickets;
}

std::vector<std::string> TicketsOnceThere(RunningProgram& backend,
                                          const SuiteAppDir& app,
                                          std::size_t count) {
  std::vector<std::string> tickets;
  // WaitUntil's result is ignored; on timeout the last listing is returned, which may hold fewer
  // than `count` tickets.
  backend.WaitUntil([&] {
    tickets = PrintedTickets(app);
    return tickets.size() >= count;
  });
  return tickets;
}

void ReportSuite(const SuiteAppDir& app, RunningProgram* backend, bool failed) {
  ::unsetenv("QV_ZQ_PORT");
  if (!failed) return;
  std::fprintf(stderr, "===== output of the programs\n%s\n===== files\n%s\n",
               backend != nullptr ? backend->output().c_str() : "",
               app.LogsText().c_str());
}

}  // namespace e2e
