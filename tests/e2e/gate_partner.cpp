/*
 * Plays the gateway's side of the gate exchange for tests. Receive polls the test's window until a
 * wanted message arrives or kDeadline passes, draining the back-end's output on each turn.
 * WaitForHello must run first, because it records the back-end's window, which Exchange posts to.
 * Exchange writes T1.TXT, posts the file-ready message, waits for the answer-ready message and
 * then reads R1.TXT.
 */
#include "tests/e2e/gate_partner.h"

#include <algorithm>

#include "gate/gate_messages.h"

namespace e2e {

using namespace std::chrono_literals;
using platform::msg::Message;

GatePartner::GatePartner(const SuiteAppDir& app) : app_(app) {}

std::optional<Message> GatePartner::Receive(
    const std::function<bool(const Message&)>& wanted,
    RunningProgram& backend) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Waiting at most 200 ms per turn keeps the back-end's output drained even while no message
    // comes.
    const auto message =
        window_.Wait(std::min<std::chrono::milliseconds>(left, 200ms));
    backend.output();  // keep its pipe drained
    if (message && wanted(*message)) return message;
  }
  return std::nullopt;
}

bool GatePartner::WaitForHello(RunningProgram& backend) {
  const auto hello = Receive(
      [](const Message& m) {
        // The greeting is told apart from other WM_GATE messages by its equal wparam and lparam.
        return m.msg == gate::kWmGate && m.wparam == m.lparam;
      },
      backend);
  if (!hello) return false;
  backend_window_ = hello->sender_window;
  return true;
}

std::optional<std::string> GatePartner::Exchange(std::string_view request,
                                                 RunningProgram& backend) {
  app_.WriteFile("txt/T1.TXT", request);
  if (!window_.Post(backend_window_, gate::kWmGate, 0, gate::kGateFileReady)) {
    return std::nullopt;
  }
  const auto ready = Receive(
      [](const Message& m) {
        return m.msg == gate::kWmGate && m.lparam == gate::kGateFileReady;
      },
      backend);
  if (!ready) return std::nullopt;
  // The answer is read only after the back-end has signalled that it is ready.
  return app_.ReadFile("txt/R1.TXT");
}

}  // namespace e2e
