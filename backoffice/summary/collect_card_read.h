// The summary dialog's RF card read (method 2) on the card-reader thread of
// platform/card, in read mode 20: the RfCardRead the form polls. Any thread
// for the reader; the form's thread for the rest.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "backoffice/summary/collect_form.h"
#include "platform/card/rf_reader.h"

namespace backoffice::summary {

// A read on `reader` (which must outlive it), started at once, for a card of
// shop `shop_head_name` on COM port `port`, with the keys of `app_dir`'s
// settings; `timing` paces the reader's messages.
std::unique_ptr<RfCardRead> StartRfCardRead(
    platform::card::RfReader& reader, const std::filesystem::path& app_dir,
    int port, std::string_view shop_head_name,
    platform::card::CardTiming timing = {});

// A read that ended before it began, with `status` as its text (the reader's
// library is missing).
std::unique_ptr<RfCardRead> FailedRfCardRead(std::string status);

}  // namespace backoffice::summary
