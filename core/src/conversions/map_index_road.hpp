#pragma once
// The road of a long scalar map through an index (HalfwordMapIndex, WideMapIndex): the run in
// chunks of kMapChunk elements, for each of which the level's candidate loop marks the elements
// that may hit the map. Runs of chunks without a mark convert as without a map, by the family's
// plain block loops; a chunk with marks by those loops too, its marked elements then overwritten
// with their entries' targets. An index with a loop of its own for runs of hits (write_hits) gets
// each run of words whose every element is a candidate once the elements before it are final,
// and the words it writes whole skip the block loops; a chunk after one of candidates only is
// offered to it whole before the filter. An element a block loop leaves to the element rule is
// looked up in the index first, so a failing element that the map takes gets its target; at the
// first element that fails, the marks before it are written, so every element before it holds
// its final value. The family's element rule comes as a RuleRef (map_first.hpp), so that all of
// this is compiled once per pair and index.
#include <cstddef>
#include <cstdint>
#include <span>

#include "conversions/map_blocks.hpp"
#include "conversions/map_first.hpp"
#include "levels/levels.hpp"
#include "levels/map_chunk.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

namespace map_index_detail {

// Whether the index's candidate loops mark only hits.
template <class Index>
constexpr bool marks_only_hits() {
  if constexpr (requires { Index::kExact; }) {
    return Index::kExact;
  } else {
    return false;
  }
}

// The targets of the marked elements of the chunk at `first` that lie before `end`: by the
// index's own loop where it has one, else by its find.
template <class S, class D, class Index>
void write_marked(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t end,
                  const std::uint64_t* masks, const Index& index) {
  if constexpr (requires { index.write_marked(source.bytes(), target.bytes(), end - first, masks); }) {
    index.write_marked(source.bytes() + first * sizeof(S), target.bytes() + first * sizeof(D), end - first, masks);
  } else {
    for (std::size_t w = 0; w < kMapChunkWords && first + 64 * w < end; ++w) {
      for (std::uint64_t bits = masks[w]; bits != 0; bits &= bits - 1) {
        const std::size_t i = first + 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (i >= end) return;
        if (const MapEntry<S, D>* entry = index.find(source[i])) target.store(i, entry->target);
      }
    }
  }
}

// The first element at or after element i of the chunk at `first`, below `end`, whose mark is
// `marked`; end if there is none.
template <bool Marked>
std::size_t next_with_mark(std::size_t first, std::size_t i, std::size_t end, const std::uint64_t* masks) {
  const auto word = [masks](std::size_t w) { return Marked ? masks[w] : ~masks[w]; };
  std::size_t w = (i - first) / 64;
  std::uint64_t bits = word(w) & (~std::uint64_t{0} << ((i - first) % 64));
  while (bits == 0) {
    if (first + 64 * ++w >= end) return end;
    bits = word(w);
  }
  const std::size_t at = first + 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
  return at < end ? at : end;
}

// Elements [from, to) of the chunk at `first` in order: a marked one that the index finds gets its
// entry's target, the others the rule's values, the unmarked ones a stretch at a time. Stops at
// the first that fails, untouched, with those before it written.
template <class S, class D, class Index>
RuleEnd convert_marked_elements(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t from,
                                std::size_t to, const std::uint64_t* masks, const Index& index, RuleRef<S, D> rule) {
  std::size_t i = from;
  while (i < to) {
    const std::size_t marked = next_with_mark<true>(first, i, to, masks);
    if (marked != i) {
      if (const RuleEnd stretch = rule(source, target, i, marked); stretch.error) return stretch;
      i = marked;
      continue;
    }
    for (const std::size_t unmarked = next_with_mark<false>(first, i, to, masks); i < unmarked; ++i) {
      if (const MapEntry<S, D>* entry = index.find(source[i])) {
        target.store(i, entry->target);
      } else if (const RuleEnd one = rule(source, target, i, i + 1); one.error) {
        return one;
      }
    }
  }
  return {to, std::nullopt};
}

// Elements [from, to) of the chunk at `first` by the plain blocks, the marks not yet written: where
// the block loop leaves elements, each is looked up (when marked) before the rule.
template <class S, class D, class Index>
RuleEnd convert_blocks_of_chunk(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t from,
                                std::size_t to, const std::uint64_t* masks, const Index& index, PlainBlocks plain,
                                RuleRef<S, D> rule) {
  const auto leftover = [&](std::size_t i, std::size_t stop) {
    return convert_marked_elements(source, target, first, i, stop, masks, index, rule);
  };
  return run_blocks(source, target, from, to, plain.block, plain.loop, leftover);
}

// Where the next word of 64 marked elements inside [.., end) begins, from the word boundary at or
// after i on (of the chunk at `first`); end if there is none, or the index may mark more than hits.
template <class Index>
std::size_t next_full_word(std::size_t first, std::size_t i, std::size_t end, const std::uint64_t* masks) {
  if constexpr (marks_only_hits<Index>()) {
    for (std::size_t w = (i - first + 63) / 64; first + 64 * w + 64 <= end; ++w)
      if (masks[w] == ~std::uint64_t{0}) return first + 64 * w;
  }
  return end;
}

// The chunk [first, end) with marks: plain blocks, then the marks (words every element of which
// hits an exact index are left to the marks alone). Where the block loop leaves elements, each is
// looked up (when marked) before the rule.
template <class S, class D, class Index>
CastResult convert_marked_chunk(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t end,
                                const std::uint64_t* masks, const Index& index, PlainBlocks plain,
                                RuleRef<S, D> rule) {
  std::size_t i = first;
  while (i < end) {
    const std::size_t full = next_full_word<Index>(first, i, end, masks);
    if (full == i) {
      i += 64;
      continue;
    }
    const RuleEnd blocks = convert_blocks_of_chunk(source, target, first, i, full, masks, index, plain, rule);
    if (blocks.error) {
      write_marked(source, target, first, blocks.at, masks, index);
      return blocks.error;
    }
    i = full;
  }
  write_marked(source, target, first, end, masks, index);
  return std::nullopt;
}

// Whether the index writes runs of hits by its own loop (WideMapIndex::write_hits).
template <class Index>
constexpr bool writes_hits() {
  return requires(const Index& index, const std::byte* in, std::byte* out) { index.write_hits(in, out, std::size_t{}); };
}

// The targets of the marked elements in [from, to) of the chunk at `first` that the index finds.
template <class S, class D, class Index>
void write_found(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t from, std::size_t to,
                 const std::uint64_t* masks, const Index& index) {
  for (std::size_t w = (from - first) / 64; first + 64 * w < to; ++w) {
    std::uint64_t bits = masks[w];
    if (first + 64 * w < from) bits &= ~std::uint64_t{0} << (from - first - 64 * w);
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t i = first + 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (i >= to) return;
      if (const MapEntry<S, D>* entry = index.find(source[i])) target.store(i, entry->target);
    }
  }
}

// Elements [from, to) of the chunk at `first`: plain blocks, then the marks the index finds;
// where the block loop leaves elements, each is looked up (when marked) before the rule.
template <class S, class D, class Index>
CastResult convert_marked_range(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t from,
                                std::size_t to, const std::uint64_t* masks, const Index& index, PlainBlocks plain,
                                RuleRef<S, D> rule) {
  const RuleEnd blocks = convert_blocks_of_chunk(source, target, first, from, to, masks, index, plain, rule);
  write_found(source, target, first, from, blocks.at, masks, index);
  return blocks.error;
}

// The chunk [first, end) with marks, for an index that writes runs of hits: each run of words of
// 64 marked elements is offered to it once everything before it is converted, and the words it
// writes whole are done without a plain block; the other elements as convert_marked_range.
template <class S, class D, class Index>
CastResult convert_chunk_by_hits(SourceRun<S> source, TargetRun<D> target, std::size_t first, std::size_t end,
                                 const std::uint64_t* masks, const Index& index, PlainBlocks plain,
                                 RuleRef<S, D> rule) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  std::size_t done = first;  // elements before it hold their final values
  std::size_t w = 0;
  while (first + 64 * w + 64 <= end) {
    if (masks[w] != kAll) {
      ++w;
      continue;
    }
    std::size_t run = 1;
    while (first + 64 * (w + run) + 64 <= end && masks[w + run] == kAll) ++run;
    const std::size_t begin = first + 64 * w;
    if (CastResult error = convert_marked_range(source, target, first, done, begin, masks, index, plain, rule))
      return error;
    const std::size_t written =
        index.write_hits(source.bytes() + begin * sizeof(S), target.bytes() + begin * sizeof(D), 64 * run);
    done = begin + written;
    // From the element that misses on, its word is left to the plain blocks with the words before
    // the next run.
    w += written == 64 * run ? run : written / 64 + 1;
  }
  return convert_marked_range(source, target, first, done, end, masks, index, plain, rule);
}

// The same where the target coincides with the source, so that no element can be read once its
// target is written: words of 64 elements without a mark by the plain blocks, the others element
// by element, in order.
template <class S, class D, class Index>
CastResult convert_marked_chunk_in_place(SourceRun<S> source, TargetRun<D> target, std::size_t first,
                                         std::size_t end, const std::uint64_t* masks, const Index& index,
                                         PlainBlocks plain, RuleRef<S, D> rule) {
  for (std::size_t w = 0; first + 64 * w < end; ++w) {
    const std::size_t begin = first + 64 * w, stop = begin + 64 < end ? begin + 64 : end;
    if (masks[w] == 0) {
      if (CastResult error = convert_plain(source, target, begin, stop, plain, rule)) return error;
      continue;
    }
    if (CastResult error = convert_marked_elements(source, target, first, begin, stop, masks, index, rule).error)
      return error;
  }
  return std::nullopt;
}

}  // namespace map_index_detail

// Elements [0, n) with the map through `index` (built from it) and the level's candidate loop.
template <class S, class D, class Index>
CastResult convert_by_index(SourceRun<S> source, TargetRun<D> target, std::size_t n, const Index& index,
                            CandidateLoop<typename Index::Filter> candidates, PlainBlocks plain,
                            RuleRef<S, D> rule) {
  namespace detail = map_index_detail;
  const bool in_place = static_cast<const void*>(source.bytes()) == static_cast<const void*>(target.bytes());
  std::uint64_t masks[kMapChunkWords];
  std::size_t unmarked_from = 0;  // where the chunks without a mark begin that are not converted yet
  bool all_marked = false;        // every element of the last chunk was a candidate
  for (std::size_t first = 0; first < n; first += kMapChunk) {
    const std::size_t end = n - first < kMapChunk ? n : first + kMapChunk;
    if constexpr (detail::writes_hits<Index>()) {
      // After a chunk of candidates only, the next is offered to the index's hits first: on data
      // that always hits, the filter would mark every element again.
      if (all_marked && !in_place && unmarked_from == first) {
        if (index.write_hits(source.bytes() + first * sizeof(S), target.bytes() + first * sizeof(D), end - first) ==
            end - first) {
          unmarked_from = end;
          continue;
        }
      }
    }
    candidates(source.bytes() + first * sizeof(S), end - first, index.filter(), masks);
    std::uint64_t any = 0, all = ~std::uint64_t{0};
    bool any_word_marked = false;  // some word of 64 elements all candidates
    for (std::size_t w = 0; w < kMapChunkWords; ++w) {
      any |= masks[w];
      all &= masks[w];
      any_word_marked |= masks[w] == ~std::uint64_t{0};
    }
    all_marked = all == ~std::uint64_t{0};
    if (any == 0) continue;
    if (CastResult error = convert_plain(source, target, unmarked_from, first, plain, rule)) return error;
    CastResult error;
    if (in_place) {
      error = detail::convert_marked_chunk_in_place(source, target, first, end, masks, index, plain, rule);
    } else {
      bool by_hits = false;
      if constexpr (detail::writes_hits<Index>()) {
        by_hits = any_word_marked;
        if (by_hits) error = detail::convert_chunk_by_hits(source, target, first, end, masks, index, plain, rule);
      }
      // A chunk without a word of candidates only: plain blocks over it and the marks written at
      // its end, which measured faster on sparse data than the word by word road.
      if (!by_hits) error = detail::convert_marked_chunk(source, target, first, end, masks, index, plain, rule);
    }
    if (error) return error;
    unmarked_from = end;
  }
  return convert_plain(source, target, unmarked_from, n, plain, rule);
}

}  // namespace tessaline
