// The longest text each field of a record form carries, taken from the record
// layouts: what the C++ interface checks a message against before it is sent.
#pragma once

#include <cstddef>

#include "records/content_scrambler.h"
#include "records/record_layout.h"
#include "send/list_file_reader.h"
#include "text_fields.h"

namespace brevio::cpp {

struct FormLimits {
  std::size_t user_id, password, user_code, user_extra;
  std::size_t number;  // each part of dest and sender
  std::size_t dest_name, message, reserve_date, reserve_time, url;
  Cut message_cut = Cut::characters;
  Cut name_cut = Cut::characters;
};

namespace limits {
using namespace records;

// "UC" and "bC".
inline constexpr FormLimits kCommon{common::user_id.capacity,      common::password.capacity,
                                    common::user_code.capacity,    common::user_extra.capacity,
                                    common::dest_no1.capacity,     common::dest_name.capacity,
                                    common::message.capacity,      common::reserve_date.capacity,
                                    common::reserve_time.capacity, 0};
// "QX": exactly the first 80 bytes of the message are scrambled; the name is
// scrambled and cut to its field's width.
inline constexpr FormLimits kScrambled{common::user_id.capacity,
                                       common::password.capacity,
                                       common::user_code.capacity,
                                       common::user_extra.capacity,
                                       common::dest_no1.capacity,
                                       common::dest_name.width,
                                       kScrambledMessageLength,
                                       common::reserve_date.capacity,
                                       common::reserve_time.capacity,
                                       0,
                                       Cut::bytes,
                                       Cut::bytes};
// "IC".
inline constexpr FormLimits kUrlUnit{
    common::user_id.capacity,          common::password.capacity,
    common::user_code.capacity,        common::user_extra.capacity,
    common::dest_no1.capacity,         url_layout::dest_name.capacity,
    url_layout::unit_message.capacity, url_layout::reserve_date.capacity,
    url_layout::reserve_time.capacity, url_layout::unit_url.capacity};
// "VC", for the fields the call gives; entries as the list reader takes them.
inline constexpr FormLimits kUrlBatch{
    common::user_id.capacity,           common::password.capacity,
    common::user_code.capacity,         common::user_extra.capacity,
    url_layout::sender_no1.capacity,    send::kListNameLimit,
    url_layout::batch_message.capacity, url_layout::reserve_date.capacity,
    url_layout::reserve_time.capacity,  url_layout::batch_url.capacity};
// The short form of a held send, plain and scrambled: no account fields.
inline constexpr FormLimits kShort{0,
                                   0,
                                   0,
                                   0,
                                   short_form::dest_no1.capacity,
                                   short_form::dest_name.capacity,
                                   short_form::message.capacity,
                                   short_form::reserve_date.capacity,
                                   short_form::reserve_time.capacity,
                                   0};
inline constexpr FormLimits kScrambledShort{0,
                                            0,
                                            0,
                                            0,
                                            short_form::dest_no1.capacity,
                                            short_form::dest_name.width,
                                            kScrambledMessageLength,
                                            short_form::secret_reserve_date.capacity,
                                            short_form::secret_reserve_time.capacity,
                                            0,
                                            Cut::bytes,
                                            Cut::bytes};
}  // namespace limits

}  // namespace brevio::cpp
