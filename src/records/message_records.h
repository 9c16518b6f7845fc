// Builders of the message kinds of the common layout: "UC", "bC", "BC" and "QX".
#pragma once

#include <cstdint>
#include <optional>

#include "records/gateway_record.h"
#include "records/scramble_table.h"

namespace brevio::records {

// "UC": the full form of a send over a held connection, with seq_count as text.
GatewayRecord BuildHeldRecord(const MessageFields& fields, std::int32_t seq_count);

// "bC": a single send over a connection of its own.
GatewayRecord BuildUnitRecord(const MessageFields& fields);

// "BC": one entry of a list file; member_no sits at offset 248.
GatewayRecord BuildBatchRecord(const MessageFields& fields);

// Whether seq_count's decimal text fits the 5 characters "QX" has for it.
bool FitsSecretAuxText(std::int32_t seq_count);

// "QX": message and name scrambled. aux_text carries seq_count when one is given
// (the full form of a held send); seq_count must fit.
GatewayRecord BuildSecretRecord(const MessageFields& fields,
                                std::optional<std::int32_t> seq_count = std::nullopt,
                                const ScrambleTable& table = kScrambleTable);

}  // namespace brevio::records
