/*
 * Maps the arena's region as private anonymous memory and guards its free list with one
 * process-wide mutex.
 */
#include "platform/region.h"

#include <pthread.h>
#include <sys/mman.h>

namespace {

struct AdaptiveMutex {
  AdaptiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&mutex); }
  pthread_mutex_t mutex;
};
// Constructed during static initialization, so static constructors in other files must not take
// the lock.
AdaptiveMutex free_list_lock;

}  // namespace

void* region_reserve(uint64_t bytes) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null callers
  // test for.
  return region == MAP_FAILED ? nullptr : region;
}

// The kernel gives a page at its first touch.
bool region_commit(void*, uint64_t) { return true; }

void region_release(void* region, uint64_t bytes) { munmap(region, bytes); }

void region_lock() { pthread_mutex_lock(&free_list_lock.mutex); }
void region_unlock() { pthread_mutex_unlock(&free_list_lock.mutex); }
