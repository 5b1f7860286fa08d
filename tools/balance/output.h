#pragma once
// What a balance run writes: per configuration a CSV of every session of every player and a CSV
// of the moments levels were unlocked, and one summary.json over all configurations for the
// report script. Every file is written whole or not at all (a temporary file, then a rename), so
// a run stopped half way never leaves a half-written CSV that looks complete.

#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace balance {

// platform::writeFileWhole, throwing std::runtime_error with the file's name and the reason.
void writeFileAtomically(const std::filesystem::path& file, const std::string& content);

// A name usable in file names: letters, digits, '-' and '_' kept, the rest '-'.
std::string fileStem(const std::string& name);

std::string sessionsCsv(const RunResult& run);
std::string unlocksCsv(const RunResult& run);
// Unlock times (median, 10th and 90th percentile over the players), the medians at the end of the
// span, and the run's speed, for every run.
std::string summaryJson(const std::vector<RunResult>& runs, const RunSettings& settings);

}  // namespace balance
