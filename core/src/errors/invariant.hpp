#pragma once
// Internal invariant failures of the engine: states that no caller can produce through the
// engine's own entries. The engine knows nothing of Python and cannot unwind through the
// kernels, so such a failure writes its text to standard error and ends the process.
namespace tessaline {

inline constexpr const char* kUnreachableText = "internal error: entered unreachable code";

[[noreturn]] void fail_invariant(const char* text);

}  // namespace tessaline
