#pragma once

#include <string>

#include "tools/collect/message_store.h"

namespace orvane {

// Which sounders each station heard, hour by hour (UTC): the matched detections counted and
// their mean path delay, as a table lined up in columns or as CSV with a header line. Empty
// text with `error` set when the store could not be read.
std::string CollectReport(MessageStore& store, bool csv, std::string& error);

}  // namespace orvane
