#pragma once
// The process-wide registry of accesses to NumPy arrays' memory. It is shared with every other
// extension module of the process that knows its capsule: the first user creates a small
// module object under `borrow_registry_module_name` in sys.modules whose attribute "_API" is a
// capsule named `borrow_registry_capsule_name` holding a `BorrowRegistryApi`; later users,
// whatever module they live in, find it there and call through its function pointers.
//
// Two accesses conflict when they concern the same underlying data (the object at the end of
// the arrays' base chains), their byte ranges overlap, and at least one is exclusive.
#include <cstdint>

#include "binding/python.hpp"

extern "C" {

// Result of an acquire: granted (a token was written), refused (a conflicting access is held),
// or failed with a Python exception pending.
enum : int { BORROW_GRANTED = 0, BORROW_REFUSED = 1, BORROW_FAILED = -1 };

struct BorrowRegistryApi {
  std::uint64_t version;  // 1
  void* state;
  int (*acquire_shared)(void* state, PyObject* array, std::uint64_t* token);
  void (*release_shared)(void* state, std::uint64_t token);
  int (*acquire_exclusive)(void* state, PyObject* array, std::uint64_t* token);
  void (*release_exclusive)(void* state, std::uint64_t token);
};

}  // extern "C"

namespace quintrel {

inline constexpr const char* borrow_registry_module_name = "_array_borrow_registry";
inline constexpr const char* borrow_registry_capsule_name = "_array_borrow_registry._API";
inline constexpr std::uint64_t borrow_registry_version = 1;

// The registry's table, found or created on first use (under the interpreter lock). Panics if
// it can be neither found nor set up.
const BorrowRegistryApi& borrow_registry();

// One shared access to an array's memory, released when the owner goes away.
class SharedBorrow {
 public:
  // Registers a shared access to `array`'s memory; panics when an exclusive access to
  // overlapping memory is held or the registry cannot be reached.
  static SharedBorrow acquire(PyObject* array);

  SharedBorrow(SharedBorrow&& other) noexcept : token_(other.token_), held_(other.held_) { other.held_ = false; }
  SharedBorrow& operator=(SharedBorrow&& other) noexcept;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { release(); }

  void release() noexcept;

 private:
  explicit SharedBorrow(std::uint64_t token) : token_(token), held_(true) {}
  std::uint64_t token_ = 0;
  bool held_ = false;
};

}  // namespace quintrel
