#pragma once

// How long a test waits for work that runs on other threads or over a
// loopback socket (a split, a translation, a task). Waits end as soon as the
// awaited event arrives, so this costs nothing when all is well; it is long
// because a loaded two-core machine running the whole suite under the
// sanitizers can take many times longer than a quiet one.
namespace TestWaits {

inline constexpr int SlowMs = 120000;

} // namespace TestWaits
