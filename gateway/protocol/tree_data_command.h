// The handheld's `treedata`: one small list per request (market-price dishes,
// the new dishes and recommendations, discount templates, hand and staff
// cards, card types, the download folders' entries, or any text table of
// "txt"), as `row` elements with a text and the attributes `code` and `stat`.
// Answered locally from the gateway's tables and folders. Texts are UTF-8.
// Under the request lock, like the engine.
#pragma once

#include <pugixml.hpp>
#include <vector>

#include "gateway/data/product_list.h"
#include "gateway/protocol/pda_client.h"

namespace gateway::protocol {

// The handler (CommandHandler, pda_client.h). A kind (child 4) or menu
// (`param2`) that is no plain name gets an empty reply, so neither reaches a
// file outside "txt".
pugi::xml_node AnswerTreeData(TPDAClient& engine, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data);

// The market-price dishes ("T") of `menu`, dearest first by their exact
// price; dishes of one price keep the menu's order. `menu` is left as it is;
// the pointers are into it.
std::vector<const gateway::data::TProduct*> MarketPriceDishes(
    const gateway::data::TProductList& menu);

}  // namespace gateway::protocol
