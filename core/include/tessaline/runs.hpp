#pragma once
// Contiguous runs of elements at any byte address. NumPy hands us arrays whose data need not
// be aligned to the element size, so every access goes through memcpy, which the compiler turns
// into plain (unaligned) loads and stores and can still vectorise.
#include <cstddef>
#include <cstring>
#include <span>

namespace tessaline {

template <class T>
class SourceRun {
 public:
  constexpr SourceRun() = default;
  SourceRun(const void* data, std::size_t size) : data_(static_cast<const std::byte*>(data)), size_(size) {}
  SourceRun(std::span<const T> elements) : SourceRun(elements.data(), elements.size()) {}

  std::size_t size() const { return size_; }
  const std::byte* bytes() const { return data_; }
  T operator[](std::size_t i) const {
    T v;
    std::memcpy(&v, data_ + i * sizeof(T), sizeof(T));
    return v;
  }

 private:
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

template <class T>
class TargetRun {
 public:
  constexpr TargetRun() = default;
  TargetRun(void* data, std::size_t size) : data_(static_cast<std::byte*>(data)), size_(size) {}
  TargetRun(std::span<T> elements) : TargetRun(elements.data(), elements.size()) {}

  std::size_t size() const { return size_; }
  std::byte* bytes() const { return data_; }
  void store(std::size_t i, T v) const { std::memcpy(data_ + i * sizeof(T), &v, sizeof(T)); }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tessaline
