#include "platform/hidden_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int ATTEMPTS = 100;

// The entries this process made: never its own leftovers, even where the
// file system's locks do not tell one process's holders apart.
std::vector<std::pair<dev_t, ino_t>> own_entries;

bool is_own(const struct stat& info) {
  for (const auto& [dev, ino] : own_entries) {
    if (dev == info.st_dev && ino == info.st_ino) return true;
  }
  return false;
}

std::string new_hidden_name() {
  unsigned char bytes[HIDDEN_RANDOM_BYTES];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^
                        (++counter * 2654435761u);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  return hidden_name(bytes);
}

enum class Lock { held, busy, unsupported };

// Takes the entry's lock without waiting and checks that the name still
// leads to the entry held: a sweep of another run may have removed it in
// the moment between its making and its locking.
Lock lock_entry(int parent_fd, const char* name, int fd) {
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno == EWOULDBLOCK ? Lock::busy : Lock::unsupported;
  struct stat held, named;
  if (fstat(fd, &held) != 0 || held.st_nlink == 0) return Lock::busy;
  if (fstatat(parent_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    return Lock::busy;
  }
  return Lock::held;
}

void remember(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0) own_entries.emplace_back(info.st_dev, info.st_ino);
}

std::vector<std::string> entry_names(int directory_fd) {
  std::vector<std::string> names;
  int scan = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return names;
  DIR* dir = fdopendir(scan);
  if (!dir) {
    close(scan);
    return names;
  }
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// A dead run's private directory holds its temporary files and nothing
// else; one that holds a directory is not a leftover of ours and stays as
// it is.
void remove_directory(int parent_fd, const char* name, int fd) {
  std::vector<std::string> inside = entry_names(fd);
  for (const std::string& inner : inside) {
    struct stat info;
    if (fstatat(fd, inner.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) return;
  }
  for (const std::string& inner : inside) unlinkat(fd, inner.c_str(), 0);
  unlinkat(parent_fd, name, AT_REMOVEDIR);
}

void remove_if_left(int parent_fd, const char* name) {
  int fd = keep_off_standard(openat(parent_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return;
  struct stat info;
  // Another user's run is theirs to clean up; a directory that others may
  // enter was not made by a run.
  bool candidate = fstat(fd, &info) == 0 && info.st_uid == geteuid() && !is_own(info) &&
                   (S_ISREG(info.st_mode) || (S_ISDIR(info.st_mode) && (info.st_mode & 077) == 0));
  if (candidate && lock_entry(parent_fd, name, fd) == Lock::held) {
    if (S_ISDIR(info.st_mode)) {
      remove_directory(parent_fd, name, fd);
    } else {
      unlinkat(parent_fd, name, 0);
    }
  }
  close(fd);
}

int create_directory(int parent_fd, const char* name) {
  if (mkdirat(parent_fd, name, 0700) != 0) return -1;
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    int error = errno;
    unlinkat(parent_fd, name, AT_REMOVEDIR);
    errno = error;
  }
  return fd;
}

int create_file(int parent_fd, const char* name) {
  return openat(parent_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Makes an entry and locks it; a name taken, or an entry swept away before
// its lock was held, is tried again under a new name.
bool make_entry(int parent_fd, HiddenEntry* entry, int (*create)(int, const char*)) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::string name = new_hidden_name();
    int fd = keep_off_standard(create(parent_fd, name.c_str()));
    if (fd < 0) {
      if (errno == EEXIST || errno == ENOENT) continue;
      return false;
    }
    Lock lock = lock_entry(parent_fd, name.c_str(), fd);
    if (lock == Lock::busy) {
      // Another run's sweep holds it and removes it.
      close(fd);
      continue;
    }
    // Without locks on this file system no sweep removes anything here:
    // the entry is as safe as its run's own clean-up makes it.
    remember(fd);
    *entry = {fd, name};
    return true;
  }
  return false;
}

}  // namespace

int keep_off_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

bool make_hidden_directory(int parent_fd, HiddenEntry* entry) {
  return make_entry(parent_fd, entry, create_directory);
}

bool make_hidden_file(int parent_fd, HiddenEntry* entry) { return make_entry(parent_fd, entry, create_file); }

void remove_leftovers(int parent_fd) {
  for (const std::string& name : entry_names(parent_fd)) {
    if (is_hidden_name(name.c_str())) remove_if_left(parent_fd, name.c_str());
  }
}
