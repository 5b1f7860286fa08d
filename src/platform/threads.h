#pragma once
// Whether this build may start threads. The browser build has none: a page gets threads only when
// it is served cross-origin isolated from a secure origin, and a phone opening the game from a
// computer on its network is not. There the cloud client and the ad network do their work when
// the main loop calls them, with the answers of the browser's requests coming in from its event
// loop; everywhere else they keep their own threads.

// A build may also set it itself: the tests of the threadless form run natively with 0.
#ifndef CANDYWORKS_THREADS
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define CANDYWORKS_THREADS 0
#else
#define CANDYWORKS_THREADS 1
#endif
#endif

namespace platform {

inline constexpr bool kHaveThreads = CANDYWORKS_THREADS != 0;

}  // namespace platform
