// The message the benchmarks send: one recipient, an account, a sender, no
// reservation.
#pragma once

#include "records/gateway_record.h"

namespace brevio::bench {

inline brevio::records::MessageFields SampleFields() {
  brevio::records::MessageFields fields;
  fields.account = {"bench01", "secret", "C001", "extra"};
  fields.dest = {"010", "1234", "5678"};
  fields.sender = {"02", "555", "0101"};
  fields.dest_name = "Recipient";
  fields.message = "Your parcel arrives today between ten and noon.";
  fields.reserve_date = "00000000";
  return fields;
}

}  // namespace brevio::bench
