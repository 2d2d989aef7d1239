#pragma once

#include <atomic>
#include <functional>

namespace dw {

// Runs `work` on a worker thread while the calling main thread goes on serving events, so that a
// large package does not freeze the window; called off the main thread it runs in place. `cancel`
// turns true when the application quits meanwhile. An exception of `work` reaches the caller.
void RunServingEvents(const std::function<void(const std::atomic<bool>& cancel)>& work);

// Test seam: called on the worker thread before each piece of work that runs there.
void SetServingHook(std::function<void()> hook);

} // namespace dw
