/*
 * Passes the texts of an account and a message through a FieldTexts under one form's limits, and
 * fills the record fields with the pointers it returns. The caller keeps that FieldTexts for as
 * long as the fields are used, and reads the reason for a false result from it.
 */
#include "message_texts.h"

namespace brevio::cpp {

bool TakeAccount(FieldTexts& texts, const Account& account, const FormLimits& form,
                 records::Account& out) {
  out.user_id = texts.Take(account.user_id, "user_id", form.user_id);
  out.password = texts.Take(account.password, "password", form.password);
  out.user_code = texts.Take(account.user_code, "user_code", form.user_code);
  out.user_extra = texts.Take(account.user_extra, "user_extra", form.user_extra);
  return !texts.failed();
}

bool TakeMessage(FieldTexts& texts, const Message& message, const FormLimits& form,
                 records::MessageFields& out, const char** url) {
  NumberTexts dest, sender;
  // Both numbers are taken before out is written, so a bad number leaves out untouched; a later
  // failure leaves it filled.
  if (!TakeNumber(texts, message.dest, "dest_no", form.number, Cut::characters, dest)) {
    return false;
  }
  if (!TakeNumber(texts, message.sender, "sender_no", form.number, Cut::characters, sender)) {
    return false;
  }
  out.dest = dest.parts();
  out.sender = sender.parts();
  out.dest_name = texts.Take(message.dest_name, "dest_name", form.dest_name, form.name_cut);
  out.message = texts.Take(message.message, "message", form.message, form.message_cut);
  out.reserve_date =
      texts.Take(ReserveDate(message.reserve_date), "reserve_date", form.reserve_date);
  out.reserve_time = texts.Take(message.reserve_time, "reserve_time", form.reserve_time);
  out.member_no = message.member_no;
  // A null url skips the field altogether: its text is neither converted nor checked.
  if (url != nullptr) *url = texts.Take(message.url, "url", form.url);
  return !texts.failed();
}

}  // namespace brevio::cpp
