// The JSON bodies of the inbox API. A request is the object its --record line
// holds; the detail adds the record's field layout and the closing record.
#pragma once

#include <string>
#include <string_view>

#include "inbox.h"

namespace brevio::gateway {

// The --record line of the request, its raw hex left out.
std::string EntryJson(const InboxEntry& entry);

// The --record line with "raw", plus "layout" (the record's fields: name, offset,
// width, in byte order), "closing_raw" (the closing record's hex, or null) and
// "closing_layout" (its fields, or null).
std::string EntryDetailJson(const InboxEntry& entry);

// {"matching":N,"requests":[...],"next_before":N or null,"cursor":N}
std::string PageJson(const InboxPage& page);

// {"connections":N,"requests":N,"outcomes":{"O":N,...},
//  "inbox":{"held":N,"messages":N,"keep":N,"dropped":N}}
std::string SummaryJson(const Summary& summary, const InboxCounts& counts);

// [{"kind":"UC","word":"held send"},...]: every kind the inbox may show, and what
// the page calls it.
std::string KindsJson();

// {"error":"..."}
std::string ErrorJson(std::string_view message);

}  // namespace brevio::gateway
