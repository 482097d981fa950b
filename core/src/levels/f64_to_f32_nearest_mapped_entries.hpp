// The entry point of f64_to_f32_nearest_mapped_loops.hpp (the portable body) and of
// avx2/f64_to_f32_nearest_mapped_loops.hpp (x86-64-v3's), declared beside them, with the
// instances both compile. Deliberately without include guard: kernels.hpp includes it inside the
// namespace of each level that compiles one of the bodies (a macro defined again the same is the
// same macro).

// float64 -> float32 to nearest with a short scalar map (Rule Check or Clamp; Entries: 1 or
// kBlockMapEntries, at least map.count): whole blocks; Left at the last partial block and, under
// Check, at the first block holding a finite element that became an infinity and that the map
// does not take.
template <RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_nearest_mapped(const std::byte* source, std::byte* target, std::size_t n,
                                  const BlockMapOf<f64, f32>& map);

// The instances at a level (inside its namespace): both range rules of a floating target, each
// with one entry and with kBlockMapEntries.
#define TESSALINE_F64_TO_F32_NEAREST_MAPPED_INSTANCES(RULE)                                                 \
  template LoopEnd f64_to_f32_nearest_mapped<RangeRule::RULE, 1>(const std::byte*, std::byte*, std::size_t, \
                                                                 const BlockMapOf<f64, f32>&);              \
  template LoopEnd f64_to_f32_nearest_mapped<RangeRule::RULE, kBlockMapEntries>(                            \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<f64, f32>&);
#define TESSALINE_F64_TO_F32_NEAREST_MAPPED_UNIT_INSTANCES                          \
  TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_F64_TO_F32_NEAREST_MAPPED_INSTANCES)
