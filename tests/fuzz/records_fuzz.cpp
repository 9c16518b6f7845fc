// Any values in any field: every record keeps its size, each text field holds a
// prefix of its own value and zeros after it, and no value reaches another field.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "records/account_records.h"
#include "records/message_records.h"
#include "records/short_record.h"
#include "records/url_records.h"

namespace {

using namespace brevio::records;

struct Placed {
  TextField field;
  std::string_view value;
};

// The field holds a prefix of value, the whole of it when it fits, then zeros.
template <typename Record>
void CheckPlaced(const Record& record, const Placed& placed) {
  const std::string_view stored = ReadText(record, placed.field);
  FUZZ_CHECK(stored.size() <= placed.field.capacity);
  FUZZ_CHECK(placed.value.starts_with(stored));
  if (placed.value.size() <= placed.field.capacity) FUZZ_CHECK(stored == placed.value);
  for (std::size_t i = placed.field.offset + stored.size();
       i < placed.field.offset + placed.field.width; ++i) {
    FUZZ_CHECK(record[i] == 0);
  }
}

template <typename Record>
void CheckZero(const Record& record, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) FUZZ_CHECK(record[i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Zero bytes split the input into the texts of the fields, as C strings would.
  std::vector<std::string> texts(14);
  std::size_t which = 0;
  for (std::size_t i = 0; i < size && which < texts.size(); ++i) {
    if (data[i] == 0) {
      ++which;
    } else {
      texts[which] += static_cast<char>(data[i]);
    }
  }
  MessageFields fields;
  fields.account = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
  fields.dest = {texts[4].c_str(), texts[5].c_str(), texts[6].c_str()};
  fields.sender = {texts[7].c_str(), texts[8].c_str(), texts[9].c_str()};
  fields.dest_name = texts[10].c_str();
  fields.message = texts[11].c_str();
  fields.reserve_date = texts[12].c_str();
  fields.reserve_time = texts[13].c_str();
  fields.member_no = static_cast<std::int32_t>(size);

  const std::vector<Placed> shared = {
      {common::user_id, texts[0]},       {common::password, texts[1]},
      {common::user_code, texts[2]},     {common::user_extra, texts[3]},
      {common::dest_no1, texts[4]},      {common::dest_no2, texts[5]},
      {common::dest_no3, texts[6]},      {common::reserve_date, texts[12]},
      {common::reserve_time, texts[13]}, {common::sender_no1, texts[7]},
      {common::sender_no2, texts[8]},    {common::sender_no3, texts[9]},
  };
  for (const GatewayRecord& plain :
       {BuildHeldRecord(fields, -1), BuildUnitRecord(fields), BuildBatchRecord(fields)}) {
    for (const Placed& placed : shared) CheckPlaced(plain, placed);
    CheckPlaced(plain, {common::message, texts[11]});
    CheckPlaced(plain, {common::dest_name, texts[10]});
    CheckZero(plain, 2, 20);
    CheckZero(plain, 300, 312);
  }
  const GatewayRecord secret = BuildSecretRecord(fields, 12345);
  for (const Placed& placed : shared) CheckPlaced(secret, placed);
  FUZZ_CHECK(ReadText(secret, common::message).size() <= 81);
  CheckZero(secret, 2, 20);
  CheckZero(secret, 312, 321);

  for (const GatewayRecord& url : {BuildUrlUnitRecord(fields, texts[11].c_str()),
                                   BuildUrlBatchRecord(fields, texts[11].c_str())}) {
    CheckPlaced(url, {url_layout::dest_name, texts[10]});
    CheckPlaced(url, {url_layout::reserve_time, texts[13]});
    CheckZero(url, 2, 20);
    CheckZero(url, 311, 312);
    CheckZero(url, 316, 328);
  }
  const GatewayRecord cash = BuildCashQuery(texts[0].c_str(), texts[2].c_str(), 0);
  CheckPlaced(cash, {common::user_id, texts[0]});
  CheckPlaced(cash, {common::user_code, texts[2]});
  CheckZero(cash, 78, 328);
  const GatewayRecord login = BuildLoginQuery(texts[0].c_str(), texts[1].c_str());
  CheckPlaced(login, {common::password, texts[1]});
  CheckZero(login, 66, 328);

  const ShortRecord plain_short = BuildShortRecord(fields);
  CheckPlaced(plain_short, {short_form::dest_name, texts[10]});
  CheckPlaced(plain_short, {short_form::message, texts[11]});
  CheckPlaced(plain_short, {short_form::reserve_time, texts[13]});
  const ShortRecord secret_short = BuildSecretShortRecord(fields);
  CheckPlaced(secret_short, {short_form::secret_reserve_time, texts[13]});
  FUZZ_CHECK(secret_short[short_form::secret_mark] == '1');
  return 0;
}
