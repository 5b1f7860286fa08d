#include "tuning.h"

#include "json_fields.h"

namespace balance {

void readTuning(JsonFields& f, Tuning& tuning) {
  f.numbers("levelPrices", tuning.levelPrices, 0, 1e300);
  f.rejectUnknown();
}

}  // namespace balance
