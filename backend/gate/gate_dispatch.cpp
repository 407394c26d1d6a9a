/*
 * Maps gate codes to handlers and runs one request through them. Register accepts only codes
 * listed in kGateCommands, each one once, and Find looks a request's code up in upper case.
 * DispatchGateCommand wraps RunCommand. RunCommand builds the call and runs the handler; if the
 * handler throws, it replaces the lines with a refusal and rethrows, so the outer layer writes the
 * error to the run list.
 */
#include "backend/gate/gate_dispatch.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "backend/gate/handler_failure.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "gate/gate_answer.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"

namespace backend {

using platform::text::GbkText;

void GateCommandTable::Register(std::string_view code, GateHandler handler) {
  // The comparison is exact, so a lower-case spelling of a listed code is refused.
  const bool known = std::any_of(
      kGateCommands.begin(), kGateCommands.end(),
      [&](const GateCommand& command) { return command.code == code; });
  if (!known) {
    throw std::invalid_argument("no gate code " + std::string(code));
  }
  // emplace reports false when the code already has a handler, and the first handler stays.
  if (!handlers_.emplace(std::string(code), std::move(handler)).second) {
    throw std::invalid_argument("gate code " + std::string(code) +
                                " has a handler already");
  }
}

const GateHandler* GateCommandTable::Find(const GbkText& code) const {
  // Keys are stored as they were registered, which is upper case, so the request's code is
  // upper-cased before the lookup.
  const auto found = handlers_.find(platform::text::UpperCaseGbk(code).view());
  return found == handlers_.end() ? nullptr : &found->second;
}

namespace {

void RunCommand(const GateCommandTable& table, GateLines& lines,
                GateDispatchServices& services) {
  const GateCall call{GateCode(lines), GateHeader(lines)};
  const auto notify = [&services] {
    if (services.notify_socket_server) services.notify_socket_server();
  };
  // What a failing handler left (the request's own lines, half an answer)
  // is no answer: the command is refused with the reason.
  const auto refuse = [&](std::string_view reason) {
    lines = {call.header, platform::text::ToGbk(reason)};
    notify();
  };
  const GateHandler* handler = table.Find(call.code);
  if (handler == nullptr) {
    lines = {call.header, call.code + platform::text::ToGbk("此功能未启用.")};
  } else {
    try {
      (*handler)(call, lines);
    } catch (const std::exception& error) {
      refuse(ReasonOf(error));
      // Rethrowing lets DispatchGateCommand log the error. refuse has already notified, so the
      // notify at the end is not reached.
      throw;
    } catch (...) {
      refuse(gate::kServiceFailedReason);
      throw;
    }
  }
  // Reached for an unknown code and for a handler that returned normally, so each of these
  // notifies exactly once.
  notify();
}

}  // namespace

void DispatchGateCommand(const GateCommandTable& table, GateLines& lines,
                         GateDispatchServices& services) {
  try {
    RunCommand(table, lines, services);
  } catch (const std::exception& error) {
    services.run_list.AddRunInfo("System",
                                 services.server_time.RunText() + error.what());
  } catch (...) {
    services.run_list.AddRunInfo("System",
                                 services.server_time.RunText() + "未知错误");
  }
}

}  // namespace backend
