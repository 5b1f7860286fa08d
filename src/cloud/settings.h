#pragma once
// ServiceSettings from the command line and the environment. Every setting has a flag and a
// CANDYWORKS_* variable; a flag wins over the variable. Secrets have no flag: a database
// password in --db is refused (any user of the host can read a process's command line), and
// belongs in CANDYWORKS_DB, PGPASSWORD or ~/.pgpass instead.

#include <functional>
#include <string>
#include <vector>

#include "cloud/service.h"

namespace cloud {

struct ParsedSettings {
  bool ok = false;
  bool help = false;  // --help was given: print usage() and exit 0
  std::string error;  // when !ok: one line naming the bad flag or variable
  ServiceSettings settings;
};

// The environment lookup, so tests can hand in their own (std::getenv in the binary).
using EnvLookup = std::function<const char*(const char* name)>;

// `args` without the program name.
ParsedSettings parseSettings(const std::vector<std::string>& args, const EnvLookup& env);

std::string usage();

}  // namespace cloud
