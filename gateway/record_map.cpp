#include "record_map.h"

#include <algorithm>

#include "records/kind_fields.h"

namespace brevio::gateway {
namespace {

std::vector<NamedField> Named(std::span<const records::KindField> table) {
  std::vector<NamedField> fields;
  fields.reserve(table.size());
  for (const records::KindField& field : table) {
    fields.push_back({field.name, field.at.offset, field.at.width});
  }
  return fields;
}

}  // namespace

std::vector<NamedField> RecordFields(RequestKind kind, bool scrambled) {
  std::vector<NamedField> fields = Named(records::FieldsOf(kind, scrambled));
  std::sort(fields.begin(), fields.end(),
            [](const NamedField& a, const NamedField& b) { return a.offset < b.offset; });
  return fields;
}

std::vector<NamedField> ClosingRecordFields() { return Named(records::ClosingRecordFields()); }

}  // namespace brevio::gateway
