// The other half of late_libraries.sh's stand-ins: the first call into one
// of SDL's libraries loads that library and points each of its stand-ins at
// the real function.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>

namespace {

struct LateFunction {
  const char* name;
  uint32_t library;  // in late_sonames
  uint32_t unused;
};

}  // namespace

#define RETRACE_LATE extern "C" __attribute__((visibility("hidden")))
RETRACE_LATE void* late_slots[];
RETRACE_LATE const LateFunction late_functions[];
RETRACE_LATE const char* const late_sonames[];
RETRACE_LATE const uint32_t late_functions_count;
RETRACE_LATE void* late_bind(uint64_t index);

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
constexpr uint32_t kMaxLibraries = 64;
bool bound[kMaxLibraries];

// What a function of a library that is not there does: reports failure
// (0, a null pointer), which is how SDL finds a system missing.
long missing() { return 0; }

void* missing_address() {
  long (*f)() = &missing;
  void* p = nullptr;
  std::memcpy(&p, &f, sizeof p);
  return p;
}

}  // namespace

void* late_bind(uint64_t index) {
  const uint32_t library = late_functions[index].library;
  if (library >= kMaxLibraries) return missing_address();
  pthread_mutex_lock(&lock);
  if (!bound[library]) {
    bound[library] = true;
    void* handle = dlopen(late_sonames[library], RTLD_NOW | RTLD_LOCAL);
    for (uint32_t i = 0; i < late_functions_count; ++i) {
      const LateFunction& s = late_functions[i];
      if (s.library != library) continue;
      void* real = handle != nullptr ? dlsym(handle, s.name) : nullptr;
      late_slots[i] = real != nullptr ? real : missing_address();
    }
  }
  void* target = late_slots[index];
  pthread_mutex_unlock(&lock);
  return target;
}
