// Huffman tree encoder: builds a code from block statistics, writes its tree in pre-order
// and writes values with it; the 16-bit form codes its leaves with two byte encoders and
// has escape codes for the three most recent values.
#include "tov_huff.h"

#include <cstring>
#include <memory>
#include <new>

#include "tov_memory.h"

struct HuffEncoder {
  uint32_t value_count;  // bytes of values encoded since the last tree
  uint32_t code_bits;    // bits written by HuffEncode since the last tree
  TOVFile *output;
  HuffEncoder *low;      // byte encoders of a 16-bit encoder; null in an 8-bit one
  HuffEncoder *high;
  uint32_t recent[3];    // most recent value first
  uint32_t hits[3];      // repeat counts while gathering; the escape values after a start
  uint32_t *counts;      // occurrence counts while gathering; codes (first bit in bit 0) after
  uint8_t *lengths;      // code lengths; 255 marks an escape that is not in the tree
  uint8_t stats;
  uint8_t overflow;
  uint32_t table_size;   // 256 or 65536
};

namespace tov {
namespace {

constexpr uint32_t kInternalBase = 65536;  // node numbers from here on are internal nodes
constexpr uint32_t kMaxCodeLength = 30;
constexpr uint32_t kEscapeHitThreshold = 31;  // more hits than this earn an escape its own leaf
constexpr uint8_t kNotInTree = 255;
constexpr int32_t kNoStatisticsSize = 12;
constexpr int32_t kOneLeafSize = 20;

struct ListEntry {
  uint64_t count;
  uint32_t node;
};

bool is_sixteen_bit(const HuffEncoder *e) { return e->low != nullptr; }

uint32_t symbol_of(const HuffEncoder *e, uint32_t value) { return value & (e->table_size - 1); }

// Keeps the list in descending order of count. Equal counts keep earlier entries first,
// except that a new entry that lands in the final run of equal counts swaps the run's
// first entry to the end, which saves moving the whole run.
void insert_sorted(ListEntry *list, uint32_t &size, ListEntry entry) {
  uint32_t low = 0;
  uint32_t high = size;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (list[middle].count < entry.count) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  if (low < size && list[low].count == list[size - 1].count) {
    list[size] = list[low];
  } else {
    std::memmove(list + low + 1, list + low, (size - low) * sizeof *list);
  }
  list[low] = entry;
  ++size;
}

HuffEncoder *open_encoder(bool eight_bit) {
  auto *e = static_cast<HuffEncoder *>(tovmalloc(sizeof(HuffEncoder)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->table_size = eight_bit ? 256 : 65536;
  // One allocation: the lengths, then the counts.
  auto *tables = static_cast<uint8_t *>(tovmalloc(e->table_size * 5));
  if (tables == nullptr) {
    tovfree(e);
    return nullptr;
  }
  std::memset(tables, 0, e->table_size * 5);
  e->lengths = tables;
  e->counts = reinterpret_cast<uint32_t *>(tables + e->table_size);
  return e;
}

void close_encoder(HuffEncoder *e) {
  if (e == nullptr) return;
  close_encoder(e->low);
  close_encoder(e->high);
  tovfree(e->lengths);
  tovfree(e);
}

void init_stats(HuffEncoder *e) {
  std::memset(e->counts, 0, e->table_size * sizeof(uint32_t));
  e->stats = 0;
  std::memset(e->recent, 0, sizeof e->recent);
  std::memset(e->hits, 0, sizeof e->hits);
}

void shift_recent(HuffEncoder *e, uint32_t value) {
  e->recent[2] = e->recent[1];
  e->recent[1] = e->recent[0];
  e->recent[0] = value;
}

void add_stat(HuffEncoder *e, uint32_t value) {
  e->stats = 1;
  const uint32_t v = symbol_of(e, value);
  if (!is_sixteen_bit(e)) {
    ++e->counts[v];
    return;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    if (e->recent[i] != v) continue;
    if (e->counts[v] == 0) e->counts[v] = 1;  // the value needs a leaf of its own
    ++e->hits[i];
    if (i != 0) shift_recent(e, v);
    return;
  }
  shift_recent(e, v);
  ++e->counts[v];
}

void encode(HuffEncoder *e, uint32_t value) {
  const uint32_t v = symbol_of(e, value);
  uint32_t symbol = v;
  if (is_sixteen_bit(e)) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t escape = e->hits[i] & 0xFFFF;
      if (e->recent[i] == v && e->lengths[escape] < e->lengths[v]) {
        symbol = escape;
        break;
      }
    }
    if (v != e->recent[0]) shift_recent(e, v);
  }
  e->value_count += is_sixteen_bit(e) ? 2 : 1;
  e->code_bits += e->lengths[symbol];
  TOVFilePutBits(e->output, e->counts[symbol], e->lengths[symbol]);
}

void write_leaf(HuffEncoder *e, uint32_t value) {
  if (is_sixteen_bit(e)) {
    encode(e->low, value & 0xFF);
    encode(e->high, value >> 8);
  } else {
    TOVFilePutBits(e->output, value, 8);
  }
}

template <typename T>
std::unique_ptr<T[]> make_table(uint32_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n == 0 ? 1 : n]);
}

int32_t start_encode(HuffEncoder *e) {
  std::memset(e->recent, 0, sizeof e->recent);
  if (e->stats == 0) {
    TOVFilePutBits(e->output, 0, 1);
    return kNoStatisticsSize;
  }
  TOVFilePutBits(e->output, 1, 1);
  const bool sixteen = is_sixteen_bit(e);
  uint32_t escapes[3] = {0, 0, 0};
  if (sixteen) {
    init_stats(e->low);
    init_stats(e->high);
    // Escapes take unused values; with fewer than three left one would alias a real leaf.
    uint32_t unused = 0;
    for (uint32_t v = 0; v < e->table_size && unused < 3; ++v) unused += e->counts[v] == 0 ? 1 : 0;
    if (unused < 3) return -1;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      while (e->counts[cursor] != 0) ++cursor;
      escapes[i] = cursor;
      if (e->hits[i] > kEscapeHitThreshold) {
        e->counts[cursor] = e->hits[i];
      } else {
        e->lengths[cursor] = kNotInTree;
      }
      e->hits[i] = cursor;
      ++cursor;
    }
  }

  uint32_t leaves = 0;
  for (uint32_t v = 0; v < e->table_size; ++v) leaves += e->counts[v] != 0 ? 1 : 0;
  if (leaves == 0) return -1;
  // Work tables sized to this block: the sorted list and the internal nodes.
  auto list = make_table<ListEntry>(leaves + 1);
  auto left = make_table<uint32_t>(leaves - 1);
  auto right = make_table<uint32_t>(leaves - 1);
  auto stack = make_table<uint32_t>(2 * leaves);
  auto depth_of = make_table<uint8_t>(2 * leaves);
  auto code_of = make_table<uint32_t>(2 * leaves);
  if (!list || !left || !right || !stack || !depth_of || !code_of) return -1;

  uint32_t size = 0;
  for (uint32_t v = 0; v < e->table_size; ++v) {
    if (e->counts[v] == 0) continue;
    insert_sorted(list.get(), size, ListEntry{e->counts[v], v});
    if (sixteen) {
      add_stat(e->low, v & 0xFF);
      add_stat(e->high, v >> 8);
    }
  }
  if (sixteen) {
    start_encode(e->low);
    start_encode(e->high);
  }

  auto write_escapes = [&] {
    if (!sixteen) return;
    for (uint32_t escape : escapes) TOVFilePutBits(e->output, escape, 16);
  };

  if (leaves == 1) {
    const uint32_t leaf = list[0].node;
    e->lengths[leaf] = 0;
    e->counts[leaf] = 0;
    write_escapes();
    TOVFilePutBits(e->output, 0, 1);
    write_leaf(e, leaf);
    TOVFilePutBits(e->output, 0, 1);
    e->value_count = 0;
    e->code_bits = 0;
    return kOneLeafSize;
  }

  // Join the two smallest entries until the root remains.
  uint32_t internal = 0;
  while (size > 1) {
    const ListEntry zero = list[size - 2];
    const ListEntry one = list[size - 1];
    left[internal] = zero.node;
    right[internal] = one.node;
    size -= 2;
    insert_sorted(list.get(), size, ListEntry{zero.count + one.count, kInternalBase + internal});
    ++internal;
  }
  const uint32_t root = list[0].node;

  // Codes from the root: branch 0 to the left, the first branch in bit 0. A tree of at
  // most 65,536 leaves has at most 65,535 internal nodes, so no subtree can exceed what a
  // reader reserves for it.
  uint32_t top = 0;
  stack[top] = root;
  depth_of[top] = 0;
  code_of[top] = 0;
  ++top;
  while (top > 0) {
    --top;
    const uint32_t node = stack[top];
    const uint32_t depth = depth_of[top];
    const uint32_t code = code_of[top];
    if (depth > kMaxCodeLength) {
      e->overflow = 1;
      continue;
    }
    if (node < kInternalBase) {
      e->lengths[node] = static_cast<uint8_t>(depth);
      e->counts[node] = code;
      continue;
    }
    const uint32_t k = node - kInternalBase;
    stack[top] = left[k];
    depth_of[top] = static_cast<uint8_t>(depth + 1);
    code_of[top] = code;
    ++top;
    stack[top] = right[k];
    depth_of[top] = static_cast<uint8_t>(depth + 1);
    code_of[top] = code | (1u << depth);
    ++top;
  }
  if (e->overflow != 0) return -1;

  write_escapes();
  TOVFilePutBits(e->output, 1, 1);
  // Pre-order below the root, the 0-child before the 1-child.
  top = 0;
  const uint32_t root_k = root - kInternalBase;
  stack[top++] = right[root_k];
  stack[top++] = left[root_k];
  while (top > 0) {
    const uint32_t node = stack[--top];
    if (node < kInternalBase) {
      TOVFilePutBits(e->output, 0, 1);
      write_leaf(e, node);
    } else {
      TOVFilePutBits(e->output, 1, 1);
      stack[top++] = right[node - kInternalBase];
      stack[top++] = left[node - kInternalBase];
    }
  }
  TOVFilePutBits(e->output, 0, 1);
  e->value_count = 0;
  e->code_bits = 0;
  return static_cast<int32_t>(8 * internal + 16);
}

}  // namespace
}  // namespace tov

using namespace tov;

HuffEncoder *HuffOpen(int32_t eight_bit) {
  if ((eight_bit & 0xFF) != 0) return open_encoder(true);
  HuffEncoder *e = open_encoder(false);
  if (e == nullptr) return nullptr;
  e->low = open_encoder(true);
  e->high = open_encoder(true);
  if (e->low == nullptr || e->high == nullptr) {
    close_encoder(e);
    return nullptr;
  }
  return e;
}

void HuffSetOutput(HuffEncoder *encoder, TOVFile *output) {
  if (encoder == nullptr) return;
  encoder->output = output;
  if (encoder->low != nullptr) encoder->low->output = output;
  if (encoder->high != nullptr) encoder->high->output = output;
}

void HuffClose(HuffEncoder *encoder) { close_encoder(encoder); }

void HuffInitStats(HuffEncoder *encoder) {
  if (encoder != nullptr) init_stats(encoder);
}

void HuffInitLasts(HuffEncoder *encoder) {
  if (encoder != nullptr) std::memset(encoder->recent, 0, sizeof encoder->recent);
}

void HuffAddStat(HuffEncoder *encoder, uint32_t value) {
  if (encoder != nullptr) add_stat(encoder, value);
}

int32_t HuffStartEncode(HuffEncoder *encoder) { return encoder != nullptr ? start_encode(encoder) : -1; }

void HuffEncode(HuffEncoder *encoder, uint32_t value) {
  if (encoder != nullptr) encode(encoder, value);
}
