/*
 * Keeps the mark in a thread-local flag, so setting and reading need no lock.
 */
#include "core/platform/window_thread.h"

namespace veltora::platform {

namespace {
// Each thread starts unmarked.
thread_local bool t_windowThread = false;
}  // namespace

void setWindowThread(bool on) { t_windowThread = on; }

bool onWindowThread() { return t_windowThread; }

}  // namespace veltora::platform
