#pragma once
// The store alone: the same writes and reads as a phase of the load generator, made by threads
// calling the Store interface in this process, with no HTTP in between. Set beside pgbench and
// beside the service's figures, it tells whether a shortfall is the store's or the layers above.

#include "load_accounts.h"
#include "load_phase.h"

namespace cloud {
class Store;
}

namespace cloud::load {

// `plan.connections` threads, each one request at a time on a random account, for
// `plan.seconds`; reads are checked like the generator's.
PhaseResult runStorePhase(Store& store, AccountBook& book, const PhaseSpec& plan);

}  // namespace cloud::load
