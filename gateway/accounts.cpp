#include "accounts.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "records/record_layout.h"
#include "text/code_page.h"

namespace brevio::gateway {
namespace {

using records::common::dest_no1;
using records::common::password;
using records::common::user_id;

// Splits a line into blank-separated fields; a field in double quotes may hold
// blanks or be empty. False for a quote that is never closed.
bool SplitFields(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) return true;
    if (line[at] == '"') {
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string_view::npos) return false;
      fields.emplace_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      const std::size_t end = line.find_first_of(" \t", at);
      fields.emplace_back(line.substr(at, end == std::string_view::npos ? end : end - at));
      at = end == std::string_view::npos ? line.size() : end;
    }
  }
}

bool ParseInt(const std::string& text, std::int32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool SplitNumber(const std::string& number, LoginAnswer& answer) {
  const std::size_t first = number.find('-');
  const std::size_t second = first == std::string::npos ? first : number.find('-', first + 1);
  if (second == std::string::npos || number.find('-', second + 1) != std::string::npos) {
    return false;
  }
  const std::string parts[] = {number.substr(0, first),
                               number.substr(first + 1, second - first - 1),
                               number.substr(second + 1)};
  for (const std::string& part : parts) {
    if (part.size() > dest_no1.capacity) return false;
  }
  answer.no1 = decltype(answer.no1)(parts[0]);
  answer.no2 = decltype(answer.no2)(parts[1]);
  answer.no3 = decltype(answer.no3)(parts[2]);
  return true;
}

}  // namespace

std::string_view AccountCheckReason(AccountCheck check) {
  switch (check) {
    case AccountCheck::accepted:
      return "accepted";
    case AccountCheck::unknown_account:
      return "unknown account";
    case AccountCheck::wrong_password:
      return "wrong password";
    case AccountCheck::no_credit:
      return "no credit";
  }
  return "accepted";
}

AccountBook::AccountBook(AccountBook&& other) noexcept : accounts_(std::move(other.accounts_)) {}

AccountBook& AccountBook::operator=(AccountBook&& other) noexcept {
  accounts_ = std::move(other.accounts_);
  return *this;
}

std::optional<AccountBook> AccountBook::Parse(std::string_view text, std::string& error) {
  AccountBook book;
  std::vector<std::string> fields;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_no == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const std::string where = "line " + std::to_string(line_no) + ": ";
    if (!SplitFields(line, fields)) {
      error = where + "a quoted field is not closed";
      return std::nullopt;
    }
    if (fields.empty() || fields[0].starts_with('#')) continue;
    if (fields.size() != 6) {
      error = where + "expected 6 fields (user_id password login_text number credit cash), found " +
              std::to_string(fields.size());
      return std::nullopt;
    }
    Account account;
    const std::string& id = fields[0];
    if (id.empty() || id.size() > user_id.capacity) {
      error = where + "user_id must have 1 to " + std::to_string(user_id.capacity) + " bytes";
      return std::nullopt;
    }
    if (fields[1].size() > password.capacity) {
      error = where + "the password has more than " + std::to_string(password.capacity) + " bytes";
      return std::nullopt;
    }
    account.password = fields[1];
    const text::Cp949Text login_text = text::Utf8ToCp949(fields[2]);
    if (!login_text.ok || login_text.bytes.size() > password.capacity) {
      error = where + "login_text must be at most " + std::to_string(password.capacity) +
              " bytes in code page 949";
      return std::nullopt;
    }
    account.answer.text = decltype(account.answer.text)(login_text.bytes);
    if (!SplitNumber(fields[3], account.answer)) {
      error = where + "number must be three parts of at most " + std::to_string(dest_no1.capacity) +
              " characters joined by '-'";
      return std::nullopt;
    }
    if (!ParseInt(fields[4], account.answer.values.value1) ||
        !ParseInt(fields[5], account.answer.values.value2)) {
      error = where + "credit and cash must be 32-bit whole numbers";
      return std::nullopt;
    }
    if (!book.accounts_.emplace(id, std::move(account)).second) {
      error = where + "user_id " + id + " appears twice";
      return std::nullopt;
    }
  }
  return book;
}

std::optional<AccountBook> AccountBook::Load(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::optional<AccountBook> book = Parse(text.str(), error);
  if (!book) error = path + ": " + error;
  return book;
}

const AccountBook::Account* AccountBook::Find(std::string_view id) const {
  const auto found = accounts_.find(id);
  return found == accounts_.end() ? nullptr : &found->second;
}

AccountCheck AccountBook::Login(std::string_view id, std::string_view given,
                                LoginAnswer& answer) const {
  std::lock_guard lock(mutex_);
  const Account* account = Find(id);
  if (account == nullptr) return AccountCheck::unknown_account;
  if (!SamePassword(given, account->password)) return AccountCheck::wrong_password;
  answer = account->answer;
  return AccountCheck::accepted;
}

AccountCheck AccountBook::Balance(std::string_view id, LoginAnswer& answer) const {
  std::lock_guard lock(mutex_);
  const Account* account = Find(id);
  if (account == nullptr) return AccountCheck::unknown_account;
  answer = account->answer;
  return AccountCheck::accepted;
}

AccountCheck AccountBook::Verify(std::string_view id, std::string_view given) const {
  std::lock_guard lock(mutex_);
  const Account* account = Find(id);
  if (account == nullptr) return AccountCheck::unknown_account;
  return SamePassword(given, account->password) ? AccountCheck::accepted
                                                : AccountCheck::wrong_password;
}

AccountCheck AccountBook::Charge(std::string_view id, std::int32_t& credit_left) {
  std::lock_guard lock(mutex_);
  const auto found = accounts_.find(id);
  if (found == accounts_.end()) return AccountCheck::unknown_account;
  std::int32_t& credit = found->second.answer.values.value1;
  if (credit <= 0) {
    credit_left = credit;
    return AccountCheck::no_credit;
  }
  credit_left = --credit;
  return AccountCheck::accepted;
}

std::int32_t AccountBook::CreditOf(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const Account* account = Find(id);
  return account == nullptr ? 0 : account->answer.values.value1;
}

bool SamePassword(std::string_view given, std::string_view known) {
  const std::size_t length = given.size() > known.size() ? given.size() : known.size();
  unsigned difference = given.size() == known.size() ? 0u : 1u;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    const auto b = i < known.size() ? static_cast<unsigned char>(known[i]) : 0u;
    difference |= a ^ b;
  }
  return difference == 0;
}

}  // namespace brevio::gateway
