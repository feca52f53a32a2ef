// Which thread runs the windows. The Tk binding marks the thread of an interpreter with Tk while it
// lives; work that must never hold the windows (a model request, which may wait minutes for its
// answer) asks onWindowThread() and refuses to run there, so a window has to hand it to a worker.
// The mark is per thread: marking one thread says nothing of the others.
#pragma once

namespace veltora::platform {

// Marks (or unmarks) the calling thread as a window's thread.
void setWindowThread(bool on);
// Whether the calling thread is marked.
bool onWindowThread();

}  // namespace veltora::platform
