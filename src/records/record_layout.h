// Where every field of every record lies: the 328-byte GatewayRecord in its common
// layout and in the URL layout of kinds "IC" and "VC", and the 200-byte ShortRecord
// in its plain and scrambled forms. Builders and readers take offsets from here only.
#pragma once

#include <cstddef>

#include "records/field.h"
#include "records/wire_facts.h"

namespace brevio::records {

// Kinds "UC", "bC", "BC", "QX", "JC" and "aC". Bytes 2 to 19 are always zero.
namespace common {
inline constexpr TextField kind{0, 2, 2};
inline constexpr TextField user_id{20, 30, 30};
inline constexpr TextField password{50, 16, 16};
inline constexpr TextField user_code{66, 12, 12};
inline constexpr TextField user_extra{78, 16, 16};
inline constexpr std::size_t status = kStatusOffset;
inline constexpr TextField dest_no1{95, 4, 4};
inline constexpr TextField dest_no2{99, 4, 4};
inline constexpr TextField dest_no3{103, 4, 4};
inline constexpr TextField message{107, 120, 119};
inline constexpr TextField reserve_date{227, 10, 10};
inline constexpr TextField reserve_time{237, 11, 11};
inline constexpr IntField batch_member_no{248};  // "BC" keeps member_no here
inline constexpr TextField sender_no1{252, 4, 4};
inline constexpr TextField sender_no2{256, 4, 4};
inline constexpr TextField sender_no3{260, 4, 4};
inline constexpr TextField dest_name{264, 32, 32};
inline constexpr IntField member_no{296};  // "UC", "bC", "QX"
inline constexpr IntField secret_flag{300};
inline constexpr IntField reply_value1{304};
inline constexpr IntField reply_value2{308};
// The tail from 312: "UC" has aux_text in all 16 bytes; "QX" has 9 zero bytes,
// secret_mark at 321 and a 6-byte aux_text up to the record's last byte.
inline constexpr TextField held_aux_text{312, 16, 15};
inline constexpr std::size_t secret_mark = 321;
inline constexpr TextField secret_aux_text{322, 6, 5};
}  // namespace common

// Kinds "IC" and "VC": the common layout up to byte 106, then message, url and the
// rest moved. The two kinds give message and url different capacities.
namespace url_layout {
inline constexpr TextField unit_message{107, 80, 80};   // "IC"
inline constexpr TextField batch_message{107, 80, 79};  // "VC"
inline constexpr TextField unit_url{187, 62, 61};       // "IC"
inline constexpr TextField batch_url{187, 62, 62};      // "VC"
inline constexpr TextField reserve_date{249, 10, 10};
inline constexpr TextField reserve_time{259, 8, 8};
inline constexpr TextField sender_no1{267, 4, 4};
inline constexpr TextField sender_no2{271, 4, 4};
inline constexpr TextField sender_no3{275, 4, 4};
inline constexpr TextField dest_name{279, 32, 32};  // byte 311 stays zero
inline constexpr IntField member_no{312};
}  // namespace url_layout

// The ShortRecord of the held connection's short form; bytes 0 to 51 are shared by
// both forms. A number part is at most four characters, as everywhere else.
namespace short_form {
inline constexpr TextField dest_no1{0, 5, 4};
inline constexpr TextField dest_no2{5, 5, 4};
inline constexpr TextField dest_no3{10, 5, 4};
inline constexpr std::size_t status = 15;
inline constexpr TextField sender_no1{16, 5, 4};
inline constexpr TextField sender_no2{21, 5, 4};
inline constexpr TextField sender_no3{26, 5, 4};
inline constexpr TextField dest_name{31, 17, 17};
inline constexpr IntField member_no{48};
// Plain form.
inline constexpr TextField message{56, 120, 119};
inline constexpr TextField reserve_date{176, 9, 9};
inline constexpr TextField reserve_time{185, 15, 15};
// Scrambled form.
inline constexpr IntField secret_flag{52};
inline constexpr TextField secret_message{56, 129, 128};
inline constexpr std::size_t secret_mark = 185;
inline constexpr TextField secret_reserve_date{186, 8, 8};
inline constexpr TextField secret_reserve_time{194, 6, 6};
}  // namespace short_form

constexpr std::size_t EndOf(const TextField& field) { return field.offset + field.width; }

// The tables fill their records to the last byte and carry the published limits.
static_assert(EndOf(common::secret_aux_text) == kGatewayRecordSize);
static_assert(EndOf(common::held_aux_text) == kGatewayRecordSize);
static_assert(EndOf(short_form::reserve_time) == kShortRecordSize);
static_assert(EndOf(short_form::secret_reserve_time) == kShortRecordSize);
static_assert(common::user_id.capacity == limits::user_id_field);
static_assert(limits::user_id <= limits::user_id_field);
static_assert(common::password.capacity == limits::password);
static_assert(common::user_code.capacity == limits::user_code);
static_assert(common::user_extra.capacity == limits::user_extra);
static_assert(common::dest_no1.capacity == limits::number_part);
static_assert(short_form::dest_no1.capacity == limits::number_part);
static_assert(common::dest_name.capacity == limits::dest_name);
static_assert(short_form::dest_name.capacity == limits::short_dest_name);
static_assert(common::message.capacity == limits::message);
static_assert(short_form::message.capacity == limits::message);
static_assert(common::reserve_date.capacity >= limits::reserve_date);
static_assert(common::reserve_time.capacity >= limits::reserve_time);
static_assert(short_form::reserve_date.capacity == limits::reserve_date);
static_assert(short_form::reserve_time.capacity >= limits::reserve_time);
static_assert(short_form::secret_reserve_date.capacity == limits::secret_short_reserve_date);
static_assert(short_form::secret_reserve_time.capacity == limits::secret_short_reserve_time);
static_assert(common::secret_aux_text.capacity == limits::secret_seq_count_digits);
// A scrambled message: its substitutes and the blank the trailing-space rule may add.
static_assert(common::message.capacity >= limits::secret_message + 1);
static_assert(short_form::secret_message.capacity >= limits::secret_message + 1);
static_assert(url_layout::unit_message.capacity == limits::url_message);
static_assert(url_layout::batch_message.capacity == limits::url_list_message);
static_assert(url_layout::unit_url.capacity >= limits::url);
static_assert(url_layout::batch_url.capacity >= limits::url_list_url);
static_assert(url_layout::dest_name.capacity >= limits::url_dest_name);
// UserLogin's out-buffers: the reply's field and a zero.
static_assert(common::password.width + 1 == limits::login_text_size);
static_assert(common::dest_no1.width + 1 == limits::login_number_size);

}  // namespace brevio::records
