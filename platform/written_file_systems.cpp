#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/file_system.h"

namespace tarnel {
namespace {

// One open folder per written file system: syncfs needs a descriptor on it, and an open
// descriptor stays valid whatever is renamed meanwhile.
struct WrittenFileSystems {
  std::mutex mutex;
  std::map<dev_t, int> folders;
};

WrittenFileSystems& Registry() {
  static WrittenFileSystems registry;
  return registry;
}

}  // namespace

void NoteWrittenFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  WrittenFileSystems& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  const std::string folder = S_ISDIR(st.st_mode) ? path : KernelFolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

void NoteWrittenEntry(int folderFd, const std::string& name) {
  struct stat st;
  if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  WrittenFileSystems& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  // syncfs needs a descriptor that is not O_PATH: the folder opened for reading, or else
  // the entry itself.
  int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

void NoteWrittenFolder(int dirFd, std::uint64_t knownDevice) {
  WrittenFileSystems& registry = Registry();
  if (knownDevice != kUnknownDevice) {
    // A file system noted already (every file but the first) costs no system call.
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.folders.count(static_cast<dev_t>(knownDevice)) != 0) return;
  }
  struct stat st;
  if (fstat(dirFd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.folders.count(st.st_dev) != 0) return;
  // syncfs refuses an O_PATH descriptor (the walk holds folders so): the folder is then
  // opened again for reading.
  const int flags = fcntl(dirFd, F_GETFL);
  const int fd = flags >= 0 && (flags & O_PATH) != 0 ? openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                     : fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) registry.folders.emplace(st.st_dev, fd);
}

bool SyncWrittenFileSystems(int* error) {
  WrittenFileSystems& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  int firstError = 0;
  for (const auto& [device, fd] : registry.folders) {
    if (syncfs(fd) != 0 && firstError == 0) firstError = errno;
    close(fd);
  }
  registry.folders.clear();
  if (error != nullptr) *error = firstError;
  return firstError == 0;
}

}  // namespace tarnel
