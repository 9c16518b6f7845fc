// Which exports answer alike, for the exports' own fallbacks and for the words
// the programs give a result code.
#pragma once

namespace brevio {

// The exports grouped by how they answer: the same code means the same in one
// family, and a call that cannot go on for want of memory returns its family's
// fallback.
enum class ExportFamily {
  connect,  // SMSConnect
  close,    // SMSClose
  held,     // SMSSend, SMSSendSecret
  unit,     // SMSUnitSend, URLUnitSend
  direct,   // SMSUnitSendSecret
  list,     // SMSBatchSend, SMSBatchSendEx, SMSBatchSendSecret, URLBatchSend
  account,  // UserLogin, UserCashCheck
};

}  // namespace brevio
