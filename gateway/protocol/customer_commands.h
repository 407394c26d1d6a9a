// The handheld's guest and miscellaneous commands: `savecust` (KHZL) records
// guest data, `pingj` (KHPJ) a rating, `call` (HJ) a service call, `share`
// (FENX) and `game` (GAME) pass share and QR-code requests; `setcaipu`
// reloads the menu, `htmcx` hands a waiting notice to a table, `getfile`
// sends a file of the download folders and `getupdatelist` a fixed list, all
// four answered locally. Texts are UTF-8, gate lines GBK. Under the request
// lock, like the engine.
#pragma once

#include <pugixml.hpp>

#include "gateway/protocol/pda_client.h"
#include "platform/core/thread_annotations.h"

namespace gateway::protocol {

// Handlers in the form of CommandHandler (pda_client.h). `pingj` and `call`
// always relay the back-end's text as the error reply.
pugi::xml_node AnswerSaveCust(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerPingj(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data);
pugi::xml_node AnswerCall(TPDAClient& engine, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data);
pugi::xml_node AnswerShare(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data);
pugi::xml_node AnswerGame(TPDAClient& engine, PdaRequest& request,
                          pugi::xml_node request_data,
                          pugi::xml_node reply_data);
pugi::xml_node AnswerSetCaipu(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);
pugi::xml_node AnswerHtmcx(TPDAClient& engine, PdaRequest& request,
                           pugi::xml_node request_data,
                           pugi::xml_node reply_data);
// The file goes to request.FDownload. Throws platform::core::IoError when
// the name is no plain file name of its folder, names a file that never
// leaves the gateway, or cannot be read: the handheld then gets no file.
pugi::xml_node AnswerGetFile(TPDAClient& engine, PdaRequest& request,
                             pugi::xml_node request_data,
                             pugi::xml_node reply_data);
pugi::xml_node AnswerGetUpdateList(TPDAClient& engine, PdaRequest& request,
                                   pugi::xml_node request_data,
                                   pugi::xml_node reply_data);

}  // namespace gateway::protocol
