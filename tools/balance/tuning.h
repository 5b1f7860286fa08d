#pragma once
// The tuning values of a balance run, read from the settings file's "tuning" object over today's
// values, and handed to the game scene so that its own economy code runs with them.

namespace balance {

class JsonFields;

// Empty until the game takes its tuning from one struct: every "tuning" field is refused as
// unknown rather than silently ignored.
struct Tuning {};

// Reads the members present in `fields` over `tuning`; throws SettingsError naming the field.
void readTuning(JsonFields& fields, Tuning& tuning);

}  // namespace balance
