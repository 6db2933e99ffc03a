#pragma once

// How much smaller a threaded test runs under ThreadSanitizer, which makes each step many times
// slower: its counts are divided by this.

namespace test_support {

#if defined(__SANITIZE_THREAD__)
constexpr int kThreadSanitizerScale = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kThreadSanitizerScale = 4;
#else
constexpr int kThreadSanitizerScale = 1;
#endif
#else
constexpr int kThreadSanitizerScale = 1;
#endif

}  // namespace test_support
