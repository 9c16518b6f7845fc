// What a result code of the library means, in the words of the export that
// returned it: the held-style and direct-exchange exports give some codes
// different meanings. For the command-line sender and the C++ interface, which
// both compile it in beside the exports they call.
#pragma once

#include <cstdint>
#include <string>

#include "transport/export_family.h"

namespace brevio {

std::string ResultMeaning(ExportFamily family, std::int32_t code);

// "SMSUnitSend: 1 (the gateway accepted the message)"
std::string ResultLine(const char* export_name, ExportFamily family, std::int32_t code);

}  // namespace brevio
