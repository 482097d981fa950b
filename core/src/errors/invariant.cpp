/*
 * Writes an invariant failure's text and a newline to standard error, then aborts the process.
 */
#include "invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaline {

void fail_invariant(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  // Flushed first, since abort skips the normal exit cleanup that would flush streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace tessaline
