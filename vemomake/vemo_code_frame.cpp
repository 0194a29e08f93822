// The plane coding driver: per-block analysis of all planes in one stage, one allocation
// over all 8x8 blocks, the 16x16 merge, then the writers of the coded planes side by side;
// the stages share one crew of worker threads, the coder's own when it keeps one.
#include "vemomake/vemo_code_frame.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

#include "core/group_alloc.h"
#include "tov_memory.h"
#include "vemomake/vemo_allocation.h"
#include "vemomake/vemo_block_analysis.h"
#include "vemomake/vemo_plane_writer.h"
#include "vemomake/vemo_rate_control.h"
#include "vemomake/vemo_sad.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

constexpr uint64_t kLeastScratch = 131072;
// A plane's colour counts are taken in up to this many bands of rows at once.
constexpr uint32_t kColourBands = 16;
// Rows of box sums in one work item of the prepare stage.
constexpr uint32_t kSumRows = 32;

const char *const kAnalyseText[4] = {"Compressing Y plane", "Compressing Cr plane", "Compressing Cb plane",
                                     "Compressing alpha plane"};
// The Cb plane's 16x16 analysis runs under the Cr text.
const char *const kAnalyse16Text[4] = {"Compressing Y high-plane", "Compressing Cr high-plane", nullptr,
                                       "Compressing alpha high-plane"};
const char *const kEncodeText[4] = {"Encoding Y plane", "Encoding Cr plane", "Encoding Cb plane",
                                    "Encoding alpha plane"};

void report(VemoFrameCoder &coder, const char *text) {
  if (text != nullptr && coder.report != nullptr && coder.report(coder.report_context, text) != 0) {
    coder.cancel = true;
  }
}

// One plane's part of a frame's analysis; read only while the pool runs.
struct PlaneJob {
  const uint8_t *source;
  const uint8_t *previous;       // null on a key frame
  const uint16_t *previous_sums;  // the previous plane's 8x8 box sums; null when the search reads none
  uint32_t width, height;
  VemoBlockRecord *records8, *records16;
  const VemoPlaneController *controller;
};

// A block's motion search runs just before its own analysis, in the same pool: a block's
// vector depends only on the two planes, so the result is the same as a separate search
// pass.
void analyse_block8(const PlaneJob &job, uint32_t n) {
  const uint32_t columns = job.width / 8;
  const int32_t block_type = static_cast<int32_t>(job.controller->estimates[kVemoEstimateBlockType]);
  VemoBlockRecord &record = job.records8[n];
  const size_t x = n % columns * 8, y = n / columns * 8;
  // P, K and R are left unset on a key frame, where the analysis does not read them.
  uint8_t S[64], P[64], K[64];
  int8_t R[64];
  VemoCopyBlockIn(job.source + y * job.width + x, job.width, S);
  if (job.previous != nullptr) {
    VemoMotionSearch(job.source, job.previous, job.previous_sums, job.width, job.height, static_cast<uint32_t>(x),
                     static_cast<uint32_t>(y), kVemoMostMotion, record.motion_x, record.motion_y);
    VemoCopyBlockIn(job.previous + y * job.width + x, job.width, K);
    const size_t px = static_cast<size_t>(static_cast<ptrdiff_t>(x) + record.motion_x);
    const size_t py = static_cast<size_t>(static_cast<ptrdiff_t>(y) + record.motion_y);
    VemoCopyBlockIn(job.previous + py * job.width + px, job.width, P);
    for (size_t k = 0; k < 64; ++k) R[k] = static_cast<int8_t>(static_cast<uint8_t>(S[k] - P[k]));
  } else {
    record.motion_x = record.motion_y = 0;
  }
  VemoCandidate list[kVemoCandidateCapacity];
  size_t kept = VemoAnalyse8(list, S, R, P, K, job.previous == nullptr, *job.controller);
  kept = VemoSubsample(kept, list, 32);
  VemoStoreList(record, list, kept, block_type);
}

void analyse_block16(const PlaneJob &job, uint32_t n) {
  const uint32_t columns = job.width / 16;
  VemoAnalyseArea16(job.source, job.previous, job.width, n % columns * 16, n / columns * 16, *job.controller,
                    job.records16[n]);
}

// A frame's work items of one stage, numbered across the coded planes: each plane brings
// runs of consecutive items, each run marked with a tag (the plane, or what the stage
// makes of it), so one pool serves every plane.
class PlaneItems {
 public:
  void add(unsigned tag, uint32_t count) {
    if (count == 0) return;
    runs_[run_count_++] = {tag, total_, count};
    total_ += count;
  }
  uint32_t total() const { return total_; }
  // The tag of item n's run and the item's place within the run.
  void find(uint32_t n, unsigned &tag, uint32_t &index) const {
    size_t r = 0;
    while (n >= runs_[r].first + runs_[r].count) ++r;
    tag = runs_[r].tag;
    index = n - runs_[r].first;
  }

 private:
  struct Run {
    unsigned tag;
    uint32_t first, count;
  };
  Run runs_[8];  // 8x8 and 16x16 blocks of four planes
  size_t run_count_ = 0;
  uint32_t total_ = 0;
};

// Block records, box sums and the scratch area of one call, in one grouped allocation.
struct FrameMemory {
  void *block = nullptr;
  VemoColourCounts *colour_counts = nullptr;  // kColourBands per plane
  VemoBlockRecord *records8 = nullptr;
  uint16_t *sums = nullptr;
  uint8_t *scratch = nullptr;
  size_t scratch_bytes = 0;
  ~FrameMemory() { tovfree(block); }
};

// Bands of a plane's writing: about as many block rows as the coded planes hold per
// thread, so that the bands of all planes keep every thread busy.
uint32_t writer_bands(uint32_t rows, uint32_t coded_rows) {
  const uint32_t per_band = std::max(8u, ((coded_rows + VemoThreadCount() - 1) / VemoThreadCount() + 1) & ~1u);
  return (rows + per_band - 1) / per_band;
}

// Each plane writer gets its own part of the scratch area, so that they may run at once.
uint64_t writer_scratch(const VemoFrameGeometry &g, unsigned plane) {
  return std::max<uint64_t>(uint64_t{g.plane_bytes(plane)} * 2, kLeastScratch);
}

bool allocate(FrameMemory &memory, const VemoFrameGeometry &g, uint64_t records8, uint64_t records16) {
  const uint64_t record8_bytes = records8 * sizeof(VemoBlockRecord);
  uint64_t samples = 0, writers = 0;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    samples += g.plane_bytes(p);
    writers += writer_scratch(g, p);
  }
  const uint64_t scratch = std::max(records16 * sizeof(VemoBlockRecord), writers);
  if (record8_bytes > UINT32_MAX / 2 || scratch > UINT32_MAX / 2 || samples > UINT32_MAX / 4) return false;
  GroupAllocAdd(&memory.colour_counts, static_cast<uint32_t>(4 * kColourBands * sizeof(VemoColourCounts)));
  GroupAllocAdd(&memory.records8, static_cast<uint32_t>(record8_bytes));
  GroupAllocAdd(&memory.sums, static_cast<uint32_t>(samples * 2));
  GroupAllocAdd(&memory.scratch, static_cast<uint32_t>(scratch));
  memory.block = GroupAllocate(0);
  memory.scratch_bytes = static_cast<size_t>(scratch);
  return memory.block != nullptr;
}

void count_types(VemoFrameCoder &coder, const VemoRecordRange *ranges, size_t range_count) {
  std::fill(std::begin(coder.type_counts), std::end(coder.type_counts), 0u);
  for (size_t r = 0; r < range_count; ++r) {
    for (size_t i = 0; i < ranges[r].count; ++i) ++coder.type_counts[ranges[r].records[i].chosen_type & 15];
  }
}

}  // namespace

bool VemoCodeFrame(VemoFrameCoder &coder, const uint8_t *const source[4], bool key, uint32_t share,
                   uint32_t sizes[4], uint64_t errors[4]) {
  key = key || !coder.has_reference;
  const VemoFrameGeometry &g = coder.geometry;
  std::fill(sizes, sizes + 4, 0u);
  std::fill(errors, errors + 4, uint64_t{0});
  const uint64_t y8 = uint64_t{g.padded_width} * g.padded_height / 64;
  const uint64_t c8 = uint64_t{g.chroma_width} * g.chroma_height / 64;
  const uint64_t y16 = uint64_t{g.padded_width / 16} * (g.padded_height / 16);
  const uint64_t c16 = uint64_t{g.chroma_width / 16} * (g.chroma_height / 16);
  FrameMemory memory;
  if (!allocate(memory, g, (y8 + c8) * 2, (y16 + c16) * 2)) return false;

  VemoPlaneRecords records{};
  const uint64_t offsets8[4] = {0, y8, y8 + c8, y8 + 2 * c8};
  const uint64_t offsets16[4] = {0, y16, y16 + c16, y16 + 2 * c16};
  auto *records16 = reinterpret_cast<VemoBlockRecord *>(memory.scratch);
  for (unsigned p = 0; p < 4; ++p) {
    records.blocks8[p] = memory.records8 + offsets8[p];
    records.blocks16[p] = records16 + offsets16[p];
  }
  const uint32_t set = coder.reconstruction_set;
  VemoCrew own_crew;
  VemoCrew &crew = coder.crew != nullptr ? *coder.crew : own_crew;
  const bool need_sums = !key && vemo_sad_kernels().motion_reads_sums;
  PlaneJob jobs[4] = {};
  uint16_t *sums[4] = {};
  uint16_t *next_sums = memory.sums;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    sums[p] = next_sums;
    next_sums += g.plane_bytes(p);
    jobs[p] = {source[p], key ? nullptr : coder.reconstruction[set][p], need_sums ? sums[p] : nullptr, g.plane_width(p),
               g.plane_height(p), records.blocks8[p], records.blocks16[p], &coder.controllers[p]};
  }

  // Before the analysis: each plane's colour counts, in bands of rows, and, when the motion
  // search in use reads them, the box sums of the previous planes, in strips of kSumRows
  // rows. The last strip also clears the 7 rows below the last box, which the search's
  // filter reads past the plane's right edge.
  uint32_t colour_bands[4] = {};
  PlaneItems prepare;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    colour_bands[p] = std::clamp<uint32_t>(jobs[p].height / 32, 1, kColourBands);
    prepare.add(p, colour_bands[p] + (need_sums ? (jobs[p].height - 7 + kSumRows - 1) / kSumRows : 0));
  }
  auto prepare_item = [&](uint32_t n) {
    unsigned p;
    uint32_t index;
    prepare.find(n, p, index);
    const PlaneJob &job = jobs[p];
    if (index < colour_bands[p]) {
      const size_t rows = job.height, width = job.width, bands = colour_bands[p];
      VemoColourCounts &counts = memory.colour_counts[p * kColourBands + index];
      counts = {};
      VemoCountColours(job.previous, job.source, rows * index / bands * width, rows * (index + 1) / bands * width,
                       counts);
      return;
    }
    const uint32_t first = (index - colour_bands[p]) * kSumRows, end = std::min(first + kSumRows, job.height - 7);
    VemoBoxSums(job.previous, job.width, first, end, sums[p]);
    if (end == job.height - 7) std::fill_n(sums[p] + size_t{end} * job.width, size_t{7} * job.width, 0);
  };
  crew.run(prepare.total(), prepare_item, 1);
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    VemoColourCounts &whole = memory.colour_counts[p * kColourBands];
    for (uint32_t band = 1; band < colour_bands[p]; ++band) {
      const VemoColourCounts &counts = memory.colour_counts[p * kColourBands + band];
      for (size_t v = 0; v < 256; ++v) whole.histogram[v] += counts.histogram[v];
      whole.counted += counts.counted;
    }
    VemoColourEstimate(coder.controllers[p], whole);
  }

  // Every 8x8 block of every plane, then every 16x16 block: tags 0..3 are the 8x8 blocks
  // of a plane, 4..7 its 16x16 blocks. The allocation over the 8x8 blocks needs only their
  // records, so it runs beside the 16x16 blocks, as the first item of their stage. Its
  // memory is taken and given back here: the application's memory hooks are called from
  // the calling thread alone.
  PlaneItems blocks;
  VemoRecordRange ranges[4];
  size_t range_count = 0;
  uint32_t blocks8 = 0;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    report(coder, kAnalyseText[p]);
    const auto count = static_cast<uint32_t>(g.plane_bytes(p) / 64);
    blocks.add(p, count);
    ranges[range_count++] = {records.blocks8[p], count};
    blocks8 += count;
  }
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    report(coder, kAnalyse16Text[p]);
    blocks.add(4 + p, (jobs[p].width / 16) * (jobs[p].height / 16));
  }
  auto analyse_item = [&](uint32_t n) {
    unsigned kind;
    uint32_t index;
    blocks.find(n, kind, index);
    if (kind >= 4) {
      analyse_block16(jobs[kind - 4], index);
    } else {
      analyse_block8(jobs[kind], index);
    }
  };
  crew.run(blocks8, analyse_item);
  {
    const std::span<const VemoRecordRange> blocks8_ranges(ranges, range_count);
    VemoAllocationMemory allocation_memory(blocks8_ranges);
    if (allocation_memory.block == nullptr) return false;
    auto allocate_or_analyse16 = [&](uint32_t n) {
      if (n == 0) {
        VemoAllocate(share, blocks8_ranges, allocation_memory);  // cannot fail: its memory is there
      } else {
        analyse_item(blocks8 + n - 1);
      }
    };
    crew.run(blocks.total() - blocks8 + 1, allocate_or_analyse16);
  }
  report(coder, "Allocating bandwidth");
  report(coder, "Merging multi-resolution planes");
  if (!VemoMerge16(records, g, share, &crew)) return false;

  // The plane writers run at once, each with its own part of the scratch area: first the
  // bands of every plane, then each plane's joining and writing, which also measures the
  // plane's error.
  uint8_t *writer_memory[4] = {};
  uint8_t *next_memory = memory.scratch;
  uint32_t coded_rows = 0;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    report(coder, kEncodeText[p]);
    writer_memory[p] = next_memory;
    next_memory += writer_scratch(g, p);
    coded_rows += jobs[p].height / 8;
  }
  std::optional<VemoPlaneWriting> writings[4];
  PlaneItems bands, planes;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    const PlaneJob &job = jobs[p];
    const std::span<uint8_t> scratch(writer_memory[p], static_cast<size_t>(writer_scratch(g, p)));
    writings[p].emplace(coder.reconstruction[1 - set][p], job.previous, scratch, job.records8, job.source, job.width,
                        job.height, writer_bands(job.height / 8, coded_rows));
    bands.add(p, writings[p]->bands());
    planes.add(p, 1);
  }
  auto band_item = [&](uint32_t n) {
    unsigned p;
    uint32_t band;
    bands.find(n, p, band);
    writings[p]->code_band(band);
  };
  crew.run(bands.total(), band_item, 1);
  auto write_item = [&](uint32_t n) {
    unsigned p;
    uint32_t index;
    planes.find(n, p, index);
    const PlaneJob &job = jobs[p];
    sizes[p] = static_cast<uint32_t>(
        writings[p]->finish(std::span(coder.coded[p], coder.coded_capacity[p]), &coder.controllers[p]));
    errors[p] = VemoPlaneSad(coder.reconstruction[1 - set][p], job.source, job.width, job.height);
  };
  crew.run(planes.total(), write_item, 1);
  for (unsigned p = 0; p < 4; ++p) {
    if (g.coded(p) && sizes[p] == 0) return false;
  }

  coder.reconstruction_set = 1 - set;
  for (unsigned p = 0; p < 4; ++p) {
    if (g.coded(p)) VemoFinishColourEstimate(coder.controllers[p]);
  }
  coder.has_reference = true;
  coder.coded_key = key;
  count_types(coder, ranges, range_count);
  return true;
}

}  // namespace tov::vemomake
