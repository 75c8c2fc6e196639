// folder_lock.h — an exclusive lock on a folder held by this process: the
// operating system drops it when the process ends, however it ends, so a
// killed engine leaves no stale lock, and taking it creates no file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/error.h"

namespace corvane::platform {

class FolderLock {
 public:
  // The lock on `folder` without waiting: nullopt while another holder has
  // it, the I/O error when the folder cannot be opened.
  static Result<std::optional<FolderLock>> try_acquire(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(intptr_t handle) : handle_(handle) {}
  void release();
  intptr_t handle_ = -1;
};

}  // namespace corvane::platform
