// The 200-byte ShortRecord of a held send's short form: no kind, no account
// fields, no reservation mark.
#pragma once

#include "records/gateway_record.h"
#include "records/scramble_table.h"

namespace brevio::records {

ShortRecord BuildShortRecord(const MessageFields& fields);

// Message (first 80 bytes) and name scrambled; secret_flag and secret_mark set.
ShortRecord BuildSecretShortRecord(const MessageFields& fields,
                                   const ScrambleTable& table = kScrambleTable);

inline std::uint8_t StatusOf(const ShortRecord& record) { return record[short_form::status]; }

}  // namespace brevio::records
