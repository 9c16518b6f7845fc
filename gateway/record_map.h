// The named fields of each record kind, in the order they lie, for showing a raw
// record with its field boundaries: the library's per-kind field table.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "request.h"

namespace brevio::gateway {

struct NamedField {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
};

// The fields of a record of this kind; scrambled picks the scrambled layout of the
// short form. Bytes that no field covers are zero in every request.
std::vector<NamedField> RecordFields(RequestKind kind, bool scrambled);

// The fields the closing record of a held sequence fills; the rest is zero.
std::vector<NamedField> ClosingRecordFields();

}  // namespace brevio::gateway
