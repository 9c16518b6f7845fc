// A message and its account made ready for one record form: every text converted
// and checked, and the fields the record builders take.
#pragma once

#include "brevio/brevio.hpp"
#include "client_state.h"
#include "form_limits.h"
#include "records/gateway_record.h"

namespace brevio::cpp {

// The account fields of form (the forms without them take none).
bool TakeAccount(FieldTexts& texts, const Account& account, const FormLimits& form,
                 records::Account& out);

// Everything but the account; url only when the form has one.
bool TakeMessage(FieldTexts& texts, const Message& message, const FormLimits& form,
                 records::MessageFields& out, const char** url = nullptr);

}  // namespace brevio::cpp
