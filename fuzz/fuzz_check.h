#pragma once
// How a fuzzer reports a broken check: the reason, then an abort, which
// libFuzzer counts as a finding and keeps the input for.
#include <cstdio>
#include <cstdlib>

namespace retrace::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace retrace::fuzz
