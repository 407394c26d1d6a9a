// The handheld's scan-to-pay commands, answered locally: `codepay` charges
// the guest's payment code, `prepay` creates QR pay orders, `checkpay` asks
// whether they are paid and `closepay` cancels one through the cloud-pay
// library. Each payment command makes one scan-to-pay engine, unattended,
// for its own length. Texts are UTF-8. Under the request lock, like the
// engine; `codepay`, `prepay` and `checkpay` wait for their platform outside
// it (TPDAClient::RunOutsideRequestLock), so one guest's payment holds up no
// other handheld.
#pragma once

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "gateway/pay/pay_environment.h"
#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h).
pugi::xml_node AnswerCodePay(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerPrePay(TPDAClient& engine, PdaRequest& request,
                            pugi::xml_node request_data,
                            pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerCheckPay(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock());
pugi::xml_node AnswerClosePay(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);

// The close step of every handheld code payment left waiting for its guest
// (gateway::pay::TfrmCashMain::CloseLeftWaiting), on the record of the
// program folder; `stopping` is asked between payments. Blocks for the
// platforms' answers: a thread of its own, never a connection's. Returns a
// line for the day log per payment that was asked for (its code masked).
// Never throws.
std::vector<std::string> CloseLeftWaitingPayments(
    const std::function<bool()>& stopping);

// What each payment engine of the commands is given. The default: the system
// clock, pauses and random numbers, no prompts (every message goes to
// ResultMsg and the log), and the ticket printer on the gateway's settings.
using PayEnvironmentMaker = std::function<gateway::pay::PayEnvironment()>;
// Replaces the maker (tests); an empty one restores the default. Call it
// while no command runs.
void SetPayEnvironmentMaker(PayEnvironmentMaker maker);

}  // namespace gateway::protocol
