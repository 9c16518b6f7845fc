// The accounts the emulator knows, read from a text file: what a login answers,
// the two balance values, and the password, which is only ever compared.
//
// One account per line, six fields separated by blanks or tabs:
//   user_id  password  login_text  number  credit  cash
// login_text is at most 16 bytes in code page 949 (the file itself is UTF-8) and
// number is three parts of at most 4 characters joined by '-' (02-555-0101). A
// field that holds blanks, or is empty, is written in double quotes. Lines that
// begin with '#' and blank lines are skipped.
//
// credit is the number of messages the account may still send: each message the
// gateway accepts for it takes one off, and at 0 its messages are refused. cash is
// a second value the gateway only reports.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "records/account_records.h"

namespace brevio::gateway {

// What a login answers: the text (code page 949), the number's parts, and as the
// two values the credit and the cash.
using records::LoginAnswer;

enum class AccountCheck { accepted, unknown_account, wrong_password, no_credit };

std::string_view AccountCheckReason(AccountCheck check);

class AccountBook {
 public:
  // Parses the file's text; on failure returns nullopt with the line and reason in
  // error. Errors never quote a password.
  static std::optional<AccountBook> Parse(std::string_view text, std::string& error);
  static std::optional<AccountBook> Load(const std::string& path, std::string& error);

  AccountBook() = default;
  AccountBook(AccountBook&& other) noexcept;
  AccountBook& operator=(AccountBook&& other) noexcept;

  // A login: the answer when the user is known and the password matches.
  AccountCheck Login(std::string_view user_id, std::string_view password,
                     LoginAnswer& answer) const;
  // A balance query: the two values of a known user.
  AccountCheck Balance(std::string_view user_id, LoginAnswer& answer) const;
  // Whether the user is known and the password matches; changes nothing.
  AccountCheck Verify(std::string_view user_id, std::string_view password) const;
  // A message of a verified user: takes one message off the credit, or finds none
  // left. Writes the credit that is left.
  AccountCheck Charge(std::string_view user_id, std::int32_t& credit_left);
  // The credit of a known user, 0 for any other.
  std::int32_t CreditOf(std::string_view user_id) const;

 private:
  struct Account {
    std::string password;
    LoginAnswer answer;
  };
  const Account* Find(std::string_view user_id) const;

  mutable std::mutex mutex_;
  std::map<std::string, Account, std::less<>> accounts_;
};

// Compares every byte of the longer text, so that the time taken does not tell
// how much of a guessed password was right.
bool SamePassword(std::string_view given, std::string_view known);

}  // namespace brevio::gateway
