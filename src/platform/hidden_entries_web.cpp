// The hidden entries of a run in a web page: the page's file system is the
// run's own, in its memory, which no other run shares and which goes with
// it: no leftovers of other runs to sweep, and no locks to hold.
#include "platform/hidden_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr int ATTEMPTS = 100;

std::string new_hidden_name() {
  unsigned char bytes[HIDDEN_RANDOM_BYTES];
  if (getentropy(bytes, sizeof bytes) != 0) {
    static unsigned counter = 0;
    unsigned long mix = static_cast<unsigned long>(std::time(nullptr)) ^ (++counter * 2654435761u);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(mix >> 24);
    }
  }
  return hidden_name(bytes);
}

template <typename Make>
bool make_entry(int parent_fd, HiddenEntry* entry, Make make) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::string name = new_hidden_name();
    int fd = make(parent_fd, name.c_str());
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    *entry = {fd, name};
    return true;
  }
  return false;
}

int create_directory(int parent_fd, const char* name) {
  if (mkdirat(parent_fd, name, 0700) != 0) return -1;
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) unlinkat(parent_fd, name, AT_REMOVEDIR);
  return fd;
}

int create_file(int parent_fd, const char* name) {
  return openat(parent_fd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // namespace

// The standard streams are the runtime's own and stay open: a new file
// never takes their place.
int keep_off_standard(int fd) { return fd; }

bool make_hidden_directory(int parent_fd, HiddenEntry* entry) {
  return make_entry(parent_fd, entry, create_directory);
}

bool make_hidden_file(int parent_fd, HiddenEntry* entry) { return make_entry(parent_fd, entry, create_file); }

void remove_leftovers(int) {}
