#include "tuning.h"

#include "json_fields.h"

namespace balance {

void readTuning(JsonFields& f, Tuning&) {
  f.rejectUnknown();
}

}  // namespace balance
