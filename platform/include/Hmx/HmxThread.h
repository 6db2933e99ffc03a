// The host's main thread: the thread behind "main.thread.runner".
#pragma once

namespace Hmx {

// True on the host's main thread. By default that is the process's initial
// thread (the one that ran main()); HmxBindMainThread moves it.
bool HmxIsMainThread();

// Makes the calling thread the host's main thread (for hosts that pump the
// main runner on another thread). Call before any task is posted.
void HmxBindMainThread();

}  // namespace Hmx
