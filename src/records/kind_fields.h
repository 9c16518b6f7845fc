// The fields each record kind carries, in one table: what the C++ interface's
// record description shows in words, in the order it shows them, and what the
// emulator's inbox marks out in a raw record (sorted by offset there). Every
// offset comes from the record layouts.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "records/field.h"
#include "records/wire_facts.h"

namespace brevio::records {

enum class FieldRole {
  text,       // code page 949 text
  scrambled,  // text that the content scrambler turned
  plain,      // ASCII: codes, dates, times
  number,     // one part of a telephone number; the parts follow each other
  password,   // shown only as empty or not
  integer,    // 32 bits, little-endian
  byte,       // the status byte
};

struct KindField {
  std::string_view name;  // as the inbox's layout names it
  TextField at;           // for integers and bytes, width 4 and 1
  FieldRole role;
  // As the description names it (number parts: the whole number); empty for what
  // it leaves out (reply values, the scrambled flag and mark, ...).
  std::string_view words;
};

// The fields of a record of kind, in the description's order. scrambled picks the
// scrambled form of the short form and is ignored for the other kinds.
std::span<const KindField> FieldsOf(RecordKind kind, bool scrambled);

// The fields the closing record of a held sequence fills; the rest is zero.
std::span<const KindField> ClosingRecordFields();

}  // namespace brevio::records
