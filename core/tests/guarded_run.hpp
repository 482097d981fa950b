#pragma once
// A run of elements placed against an inaccessible page, at an odd address, with every other
// byte of its pages filled with a canary. A kernel that reads or writes a byte beyond either
// end of the run it was given faults on the guard page (when the run is placed against that
// end) or changes a canary.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tessaline::testing {

class GuardedRun {
 public:
  // AtEnd: the run's last byte is one byte before the guard page behind it. AtStart: its first
  // byte is one byte after the guard page in front of it. Either way the run starts at an odd
  // address, so no element is aligned to its size.
  enum class Place { AtEnd, AtStart };
  static constexpr std::byte kCanary{0xa5};

  GuardedRun(std::size_t bytes, Place place) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    const std::size_t inner_pages = (bytes + 1 + page_ - 1) / page_;
    mapped_ = (inner_pages + 2) * page_;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::byte*>(base);
    inner_ = base_ + page_;
    inner_size_ = inner_pages * page_;
    if (mprotect(base_, page_, PROT_NONE) != 0 || mprotect(inner_ + inner_size_, page_, PROT_NONE) != 0)
      throw std::runtime_error("mprotect failed");
    std::memset(inner_, static_cast<int>(kCanary), inner_size_);
    data_ = place == Place::AtEnd ? inner_ + inner_size_ - 1 - bytes : inner_ + 1;
    size_ = bytes;
  }
  GuardedRun(const GuardedRun&) = delete;
  GuardedRun& operator=(const GuardedRun&) = delete;
  ~GuardedRun() { munmap(base_, mapped_); }

  std::byte* data() const { return data_; }

  template <class T>
  void fill(const std::vector<T>& values) {
    if (!values.empty()) std::memcpy(data_, values.data(), values.size() * sizeof(T));
  }
  template <class T>
  T get(std::size_t i) const {
    T v;
    std::memcpy(&v, data_ + i * sizeof(T), sizeof(T));
    return v;
  }

  // No further writes: a kernel that writes into its source faults.
  void seal() {
    if (mprotect(inner_, inner_size_, PROT_READ) != 0) throw std::runtime_error("mprotect failed");
  }

  // Whether every byte of the pages outside the run still holds the canary.
  bool canaries_intact() const {
    for (const std::byte* p = inner_; p < inner_ + inner_size_; ++p)
      if ((p < data_ || p >= data_ + size_) && *p != kCanary) return false;
    return true;
  }

 private:
  std::size_t page_;
  std::size_t mapped_ = 0;
  std::byte* base_ = nullptr;
  std::byte* inner_ = nullptr;
  std::size_t inner_size_ = 0;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

// A page nothing may touch: runs pointing into it prove that a call read and wrote nothing.
class ForbiddenPage {
 public:
  ForbiddenPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* base = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::byte*>(base);
  }
  ForbiddenPage(const ForbiddenPage&) = delete;
  ForbiddenPage& operator=(const ForbiddenPage&) = delete;
  ~ForbiddenPage() { munmap(base_, size_); }
  std::byte* data() const { return base_ + 1; }

 private:
  std::size_t size_;
  std::byte* base_;
};

}  // namespace tessaline::testing
