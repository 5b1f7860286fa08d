#pragma once
// How the studio's figures are written, the same by the balance simulator and by the service's
// report of the real players, so that the two sets of files read alike and sit side by side:
// numbers in their shortest exact text, CSV cells quoted only where they must be, the same
// percentiles, and every file written whole or not at all.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The shortest text that reads back as the same double; empty for NaN and the infinities.
std::string csvNumber(double value);

// A CSV cell: as it is, or quoted (quotes doubled) when it holds a comma, a quote or a line break.
std::string csvCell(const std::string& text);

// The value at quantile q (0..1) of `values`, linear between neighbours; NaN when empty. An
// infinite neighbour (a player who never got there) is taken as it stands, the nearer of the two.
double quantile(std::vector<double> values, double q);

// Writes `content` to `file` through a temporary file beside it, flushed to the disk, and a
// rename, so a stopped run never leaves half a file. Empty when written, else why not (the
// temporary file is removed).
std::string writeFileWhole(const std::filesystem::path& file, const std::string& content);

}  // namespace platform
