#include "binding/borrow_registry.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "binding/numpy.hpp"
#include "binding/panic.hpp"
#include "binding/py_ref.hpp"

namespace quintrel {
namespace {

// The memory an array's elements occupy, as [begin, end) byte addresses, and the object that
// owns that memory.
struct Extent {
  PyObject* owner;
  std::uintptr_t begin;
  std::uintptr_t end;
};

// Extents and strides come from whichever module asks, unchecked: one whose bytes the address
// space cannot hold is taken as all of it, so it conflicts with every access to the same data
// instead of wrapping around to some unrelated range.
constexpr std::uintptr_t address_space_end = std::numeric_limits<std::uintptr_t>::max();

Extent array_extent(PyObject* object) {
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  PyObject* owner = object;
  // Views keep their source alive through `base`; the last array in the chain (or the foreign
  // object it exposes, such as a bytes or mmap) owns the memory.
  for (PyObject* base = PyArray_BASE(array); base != nullptr;) {
    owner = base;
    if (!PyArray_Check(base)) break;
    base = PyArray_BASE(reinterpret_cast<PyArrayObject*>(base));
  }
  const auto start = reinterpret_cast<std::uintptr_t>(PyArray_DATA(array));
  const Extent everything{owner, 0, address_space_end};
  // Bytes below and above the first element, summed over the axes in unsigned arithmetic.
  std::uintptr_t below = 0, above = 0;
  const int ndim = PyArray_NDIM(array);
  const npy_intp* dims = PyArray_DIMS(array);
  const npy_intp* strides = PyArray_STRIDES(array);
  for (int i = 0; i < ndim; ++i) {
    if (dims[i] == 0) return {owner, start, start};  // no element, no memory touched
    if (dims[i] < 0) return everything;
    const auto steps = static_cast<std::uintptr_t>(dims[i] - 1);
    const auto stride = static_cast<std::uintptr_t>(strides[i]);
    // |stride| without negating a signed value: the most negative stride has no positive twin.
    const std::uintptr_t magnitude = strides[i] < 0 ? std::uintptr_t{0} - stride : stride;
    std::uintptr_t span = 0;
    std::uintptr_t& side = strides[i] < 0 ? below : above;
    if (__builtin_mul_overflow(steps, magnitude, &span) || __builtin_add_overflow(side, span, &side)) return everything;
  }
  const auto itemsize = static_cast<std::uintptr_t>(PyArray_ITEMSIZE(array));
  std::uintptr_t end = 0;
  if (below > start || __builtin_add_overflow(start, above, &end) || __builtin_add_overflow(end, itemsize, &end))
    return everything;
  return {owner, start - below, end};
}

struct Access {
  std::uint64_t token;
  PyObject* owner;
  std::uintptr_t begin;
  std::uintptr_t end;
  bool exclusive;
};

// The accesses held at one time are few (one per array an ongoing call reads), so one flat
// list, scanned whole, beats any keyed structure; once it has grown, taking and giving back an
// access allocates nothing.
class Registry {
 public:
  int acquire(PyObject* array, bool exclusive, std::uint64_t* token) {
    if (PyArray_API == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "NumPy's C API is not loaded");
      return BORROW_FAILED;
    }
    if (array == nullptr || !PyArray_Check(array)) {
      PyErr_SetString(PyExc_TypeError, "the borrow registry only tracks NumPy arrays");
      return BORROW_FAILED;
    }
    const Extent extent = array_extent(array);
    const bool empty = extent.begin == extent.end;
    for (const Access& held : accesses_) {
      if (held.owner != extent.owner) continue;
      const bool overlap = !empty && held.begin < extent.end && extent.begin < held.end;
      if (overlap && (exclusive || held.exclusive)) return BORROW_REFUSED;
    }
    try {
      accesses_.push_back({last_token_ + 1, extent.owner, extent.begin, extent.end, exclusive});
    } catch (const std::bad_alloc&) {
      // These entry points are called from C: nothing may unwind through them.
      PyErr_NoMemory();
      return BORROW_FAILED;
    }
    *token = ++last_token_;
    return BORROW_GRANTED;
  }

  void release(std::uint64_t token) {
    auto it = std::find_if(accesses_.begin(), accesses_.end(), [&](const Access& a) { return a.token == token; });
    if (it == accesses_.end()) return;  // never granted, or already given back
    *it = accesses_.back();
    accesses_.pop_back();
  }

 private:
  std::vector<Access> accesses_;
  std::uint64_t last_token_ = 0;
};

Registry& registry_state(void* state) { return *static_cast<Registry*>(state); }

extern "C" int registry_acquire_shared(void* state, PyObject* array, std::uint64_t* token) {
  return registry_state(state).acquire(array, false, token);
}
extern "C" int registry_acquire_exclusive(void* state, PyObject* array, std::uint64_t* token) {
  return registry_state(state).acquire(array, true, token);
}
extern "C" void registry_release(void* state, std::uint64_t token) { registry_state(state).release(token); }

[[noreturn]] void registry_failure(const std::string& what) {
  PyErr_Clear();
  panic("the array borrow registry cannot be set up: " + what);
}

// Publishes this module's registry in sys.modules.
const BorrowRegistryApi* publish_registry(PyObject* modules) {
  // Lives as long as the process: other modules may hold its function pointers.
  static Registry registry;
  static BorrowRegistryApi api{borrow_registry_version,     &registry,
                               &registry_acquire_shared,    &registry_release,
                               &registry_acquire_exclusive, &registry_release};
  PyRef module = PyRef::steal(PyModule_New(borrow_registry_module_name));
  if (!module) registry_failure("cannot create its module");
  PyRef capsule = PyRef::steal(PyCapsule_New(&api, borrow_registry_capsule_name, nullptr));
  if (!capsule) registry_failure("cannot create its capsule");
  if (PyObject_SetAttrString(module.get(), "_API", capsule.get()) < 0) registry_failure("cannot set its capsule");
  if (PyDict_SetItemString(modules, borrow_registry_module_name, module.get()) < 0)
    registry_failure("cannot add it to sys.modules");
  return &api;
}

const BorrowRegistryApi* find_or_publish_registry() {
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  if (modules == nullptr) registry_failure("sys.modules is missing");
  // Held by a reference of our own: reading the attribute can run Python code, which may take
  // the module out of sys.modules.
  PyRef existing = PyRef::borrow(PyDict_GetItemString(modules, borrow_registry_module_name));
  if (!existing) return publish_registry(modules);
  PyRef capsule = PyRef::steal(PyObject_GetAttrString(existing.get(), "_API"));
  if (!capsule || !PyCapsule_IsValid(capsule.get(), borrow_registry_capsule_name))
    registry_failure("sys.modules holds no valid registry capsule");
  auto* api = static_cast<const BorrowRegistryApi*>(PyCapsule_GetPointer(capsule.get(), borrow_registry_capsule_name));
  if (api == nullptr || api->version < borrow_registry_version)
    registry_failure("the registry in sys.modules is of an older version");
  // The capsule's owner is expected to outlive the process's use of it; keep the capsule alive
  // regardless, since we keep its pointer.
  (void)capsule.release();
  return api;
}

}  // namespace

const BorrowRegistryApi& borrow_registry() {
  static const BorrowRegistryApi* api = nullptr;
  if (api == nullptr) api = find_or_publish_registry();
  return *api;
}

SharedBorrow SharedBorrow::acquire(PyObject* array) {
  const BorrowRegistryApi& api = borrow_registry();
  std::uint64_t token = 0;
  switch (api.acquire_shared(api.state, array, &token)) {
    case BORROW_GRANTED: return SharedBorrow(token);
    case BORROW_REFUSED: panic("cannot borrow the input array: its memory is held for exclusive access");
    default:
      // Running out of memory is no fault of the registry: it ends the call as a MemoryError.
      if (PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        throw std::bad_alloc();
      }
      PyErr_Clear();
      panic("the array borrow registry failed to register a shared access");
  }
}

SharedBorrow& SharedBorrow::operator=(SharedBorrow&& other) noexcept {
  if (this != &other) {
    release();
    token_ = other.token_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void SharedBorrow::release() noexcept {
  if (!held_) return;
  held_ = false;
  const BorrowRegistryApi& api = borrow_registry();
  api.release_shared(api.state, token_);
}

}  // namespace quintrel
