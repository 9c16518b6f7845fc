// The message the tests send unless they say otherwise, and the bytes the common
// layout holds for it, written by hand from the layout tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/gateway_record.h"
#include "test_environment.h"

namespace brevio::testing {

// kim01 / secret / C001 / extra, to 010-1234-5678 from 02-555-0101, "Kim",
// "Hello", reserved for 20261224 0930, member number 7.
records::MessageFields SampleMessage();

// The sample's bytes of a common-layout record of this kind, status 'R' included;
// message, name and member number are left to the test.
ExpectedRecord SampleCommonBytes(const std::string& kind);

// The sample's bytes of a 200-byte short-form record, plain or scrambled (name
// and message through the scramble table): numbers, "Hello", and the name,
// member number and reservation given.
ExpectedRecord SampleShortBytes(bool scrambled, std::string_view dest_name, std::int32_t member_no,
                                std::string_view reserve_date, std::string_view reserve_time);

// The text through the scramble table, byte by byte.
std::string Scrambled(std::string_view text);

}  // namespace brevio::testing
