// Whole boots of real boot images in the board simulator: the console of
// each path, the hand-off, the entry stub and the cache maintenance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "sim/sim.h"
#include "tests/flow/boot_image.h"

namespace {

using flow::BootImage;
using flow::Bytes;
using flow::wire;

constexpr uint32_t LOAD_ADDR = sim::LOAD_ADDR;
constexpr uint32_t LINK_ADDR = sim::LINK_ADDR;
constexpr uint8_t HIT_WRITEBACK_INV_D = 0x15;
constexpr uint8_t HIT_INVALIDATE_I = 0x10;

const std::string BANNER = wire(
    "\n\nVeltane kernel loader for AR7XXX/AR9XXX\n"
    "LZMA kernel to 0x80060000, big-endian MIPS32\n");
const std::string HALTED = wire("\nSystem halted!\n");
const std::string DATA_ERROR = wire("Decompressing kernel... failed, data error!\n") + HALTED;
const std::string BAD_PROPS = wire("Incorrect LZMA stream properties!\n") + HALTED;
const std::string SUCCESS = wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");

sim::Config traced() {
  sim::Config cfg;
  cfg.trace_cache = true;
  cfg.trace_mtc0 = true;
  cfg.trace_sync = true;
  cfg.trace_stores = true;
  cfg.coherence = true;
  cfg.budget = 200000000;
  return cfg;
}

struct Boot {
  sim::Result result;
  std::unique_ptr<sim::Board> board;
};

Boot boot_elf(const BootImage& img, sim::Config cfg = traced()) {
  Boot b;
  b.board = std::make_unique<sim::Board>(cfg);
  b.board->load_elf(img.elf);
  b.result = b.board->run();
  return b;
}

Bytes with_byte(Bytes payload, size_t at, uint8_t value) {
  payload[at] = value;
  return payload;
}

Bytes with_size(Bytes payload, uint64_t size) {
  for (int i = 0; i < 8; ++i) payload[5 + i] = (size >> (8 * i)) & 0xff;
  return payload;
}

Bytes cut(Bytes payload, size_t len) {
  payload.resize(len);
  return payload;
}

std::vector<sim::CacheOp> ops_in(const sim::Board& board, uint32_t begin, uint32_t end) {
  std::vector<sim::CacheOp> ops;
  for (const auto& op : board.cache_ops())
    if (op.addr >= begin && op.addr < end) ops.push_back(op);
  return ops;
}

// Pairs of D then I on consecutive lines from `first`, `lines` of them.
void expect_line_pairs(const std::vector<sim::CacheOp>& ops, uint32_t first, uint32_t lines) {
  ASSERT_EQ(ops.size(), 2u * lines);
  for (uint32_t i = 0; i < lines; ++i) {
    const uint32_t line = first + i * sim::LINE_SIZE;
    ASSERT_EQ(ops[2 * i].op, HIT_WRITEBACK_INV_D) << "line " << i;
    ASSERT_EQ(ops[2 * i].addr, line) << "line " << i;
    ASSERT_EQ(ops[2 * i + 1].op, HIT_INVALIDATE_I) << "line " << i;
    ASSERT_EQ(ops[2 * i + 1].addr, line) << "line " << i;
  }
}

// The stub's seven CP0 writes, in order, for this entry Status and Config.
void expect_entry_cp0_writes(const sim::Board& board, uint32_t status, uint32_t config) {
  struct Want {
    uint8_t reg;
    uint32_t value;
  };
  const Want want[] = {{18, 0}, {19, 0}, {13, 0}, {12, (status | 0x1000001f) ^ 0x1f},
                       {16, (config & ~7u) | 3}, {9, 0}, {11, 0}};
  const auto& writes = board.mtc0s();
  ASSERT_EQ(writes.size(), std::size(want));
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].reg, want[i].reg) << "write " << i;
    EXPECT_EQ(writes[i].sel, 0) << "write " << i;
    EXPECT_EQ(writes[i].value, want[i].value) << "write " << i;
  }
}

// The relocating path's cache work: one pair per line of the copy range,
// from LINK_ADDR up, then one sync, then the first BSS store.
void expect_copy_synced(const sim::Board& board, const BootImage& img) {
  const auto ops = ops_in(board, LINK_ADDR, 0xa0000000);
  expect_line_pairs(ops, LINK_ADDR, (img.bss_start - LINK_ADDR) / 32);
  ASSERT_EQ(board.syncs().size(), 1u);
  const uint64_t sync_seq = board.syncs()[0].seq;
  EXPECT_GT(sync_seq, ops.back().seq);
  for (const auto& s : board.stores())
    if (s.end > img.bss_start && s.begin < img.bss_end) EXPECT_GT(s.first_seq, sync_seq);
}

// --- The console of each path ------------------------------------------

struct PathCase {
  const char* name;
  Bytes (*payload)();
  sim::Verdict verdict;
  std::string after_banner;   // on success, the kernel's own line follows
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }

const uint32_t ZERO_ARGS[4] = {0, 0, 0, 0};

class ConsolePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConsolePath, ExactSerialStreamAndEnd) {
  const PathCase& c = GetParam();
  const BootImage img = flow::make_image(c.payload());
  sim::Config cfg = traced();
  cfg.run_kernel = true;
  const Boot b = boot_elf(img, cfg);

  EXPECT_EQ(b.result.verdict, c.verdict) << b.result.fault;
  std::string want = BANNER + c.after_banner;
  if (c.verdict == sim::Verdict::KernelEntered) {
    EXPECT_EQ(b.result.kernel, sim::KernelEnd::Halted);
    want += flow::standin_line(ZERO_ARGS, img.stack_top - 16);
  }
  EXPECT_EQ(b.board->serial(), want);
  EXPECT_TRUE(b.board->uart_faults().empty());
  EXPECT_TRUE(b.board->incoherences().empty());
  if (c.verdict == sim::Verdict::LoaderHalted) {
    // A failed boot makes no cache operation over the kernel region.
    EXPECT_TRUE(ops_in(*b.board, LOAD_ADDR, LINK_ADDR).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConsolePath,
    ::testing::Values(
        PathCase{"success", [] { return flow::standin_payload(); }, sim::Verdict::KernelEntered,
                 SUCCESS},
        PathCase{"properties_225", [] { return with_byte(flow::standin_payload(), 0, 225); },
                 sim::Verdict::LoaderHalted, BAD_PROPS},
        PathCase{"properties_255", [] { return with_byte(flow::standin_payload(), 0, 255); },
                 sim::Verdict::LoaderHalted, BAD_PROPS},
        PathCase{"cut_short",
                 [] { return cut(flow::standin_payload(), flow::standin_payload().size() - 1); },
                 sim::Verdict::LoaderHalted, DATA_ERROR},
        PathCase{"header_only", [] { return cut(flow::standin_payload(), 13); },
                 sim::Verdict::LoaderHalted, DATA_ERROR},
        // Payloads that would read past the image or decode over the loader
        // take the data-error path before anything is decoded.
        PathCase{"shorter_than_header", [] { return cut(flow::standin_payload(), 12); },
                 sim::Verdict::LoaderHalted, DATA_ERROR},
        PathCase{"size_0", [] { return with_size(flow::standin_payload(), 0); },
                 sim::Verdict::LoaderHalted, DATA_ERROR},
        PathCase{"size_above_0x17a0000",
                 [] { return with_size(flow::standin_payload(), 0x17a0001); },
                 sim::Verdict::LoaderHalted, DATA_ERROR},
        PathCase{"size_unknown", [] { return with_size(flow::standin_payload(), ~0ull); },
                 sim::Verdict::LoaderHalted, DATA_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The hand-off --------------------------------------------------------

class Handoff : public ::testing::TestWithParam<std::array<uint32_t, 4>> {};

TEST_P(Handoff, KernelGetsBootArgumentsAndStack) {
  const BootImage img = flow::make_image(flow::standin_payload());
  sim::Config cfg = traced();
  cfg.a = GetParam();
  cfg.run_kernel = true;
  const Boot b = boot_elf(img, cfg);

  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;
  EXPECT_EQ(b.result.handoff.a, cfg.a);
  EXPECT_EQ(b.result.handoff.sp, img.stack_top - 16);
  EXPECT_EQ(b.result.handoff.pc, LOAD_ADDR);
  EXPECT_EQ(b.board->serial(),
            BANNER + SUCCESS + flow::standin_line(cfg.a.data(), img.stack_top - 16));
  // The kernel region is the kernel, byte for byte.
  EXPECT_EQ(b.board->read_mem(LOAD_ADDR, flow::standin_kernel().size()), flow::standin_kernel());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Handoff,
    ::testing::Values(std::array<uint32_t, 4>{0, 0, 0, 0},
                      std::array<uint32_t, 4>{~0u, ~0u, ~0u, ~0u},
                      std::array<uint32_t, 4>{0x12345678, 0x9abcdef0, 0x80000001, 0x7fffffff},
                      // Addresses inside the copy range: no register is a pointer to us.
                      std::array<uint32_t, 4>{LINK_ADDR, LINK_ADDR + 0x100, LOAD_ADDR, 0x81cc65e0}));

// --- The entry stub ------------------------------------------------------

struct Cp0Case {
  uint32_t status;
  uint32_t config;
};

std::string cp0_name(const Cp0Case& c) {
  char s[40];
  std::snprintf(s, sizeof s, "status_%08x_config_%08x", c.status, c.config);
  return s;
}
void PrintTo(const Cp0Case& c, std::ostream* os) { *os << cp0_name(c); }

class EntryCp0 : public ::testing::TestWithParam<Cp0Case> {};

TEST_P(EntryCp0, SevenWritesInOrderKeepingOtherBits) {
  const BootImage img = flow::make_image(flow::standin_payload());
  sim::Config cfg = traced();
  cfg.status = GetParam().status;
  cfg.config = GetParam().config;
  const Boot b = boot_elf(img, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;

  // The boot flow writes no CP0 register: these are all of the boot's.
  expect_entry_cp0_writes(*b.board, GetParam().status, GetParam().config);
}

INSTANTIATE_TEST_SUITE_P(
    EntryState, EntryCp0,
    ::testing::Values(Cp0Case{0x00400000, 0x80008482},   // BEV, kernel mode
                      Cp0Case{0x00400004, 0x80008480},   // ERL still set by the monitor
                      Cp0Case{0x0040ff13, 0x80008487},   // mask bits, EXL, IE and KSU set
                      Cp0Case{0x30400002, 0x00000000},   // CU1 already on, EXL
                      Cp0Case{0x1000ff01, 0xffffffff}),
    [](const auto& info) { return cp0_name(info.param); });

class EntryStub : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A payload length that leaves a gap between image end and BSS.
    img_ = new BootImage(flow::make_image(flow::standin_payload()));
    ASSERT_NE(img_->image_end, img_->bss_start);
  }
  static void TearDownTestSuite() { delete img_; }
  static BootImage* img_;
};
BootImage* EntryStub::img_ = nullptr;

TEST_F(EntryStub, RelocatingPathCopiesSyncsAndClears) {
  sim::Config cfg = traced();
  cfg.ram_fill = 0xa5;
  const Boot b = boot_elf(*img_, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;

  // The image at its link address, then the gap from RAM behind the loaded image.
  EXPECT_EQ(b.board->read_mem(LINK_ADDR, img_->loader_bin.size()), img_->loader_bin);
  EXPECT_EQ(b.board->read_mem(img_->image_end, img_->bss_start - img_->image_end),
            Bytes(img_->bss_start - img_->image_end, 0xa5));

  expect_copy_synced(*b.board, *img_);
}

TEST_F(EntryStub, InPlacePathNeitherCopiesNorSyncs) {
  sim::Config cfg = traced();
  sim::Board board(cfg);
  board.load_raw(img_->loader_bin, LINK_ADDR);
  const sim::Result r = board.run();
  ASSERT_EQ(r.verdict, sim::Verdict::KernelEntered) << r.fault;
  EXPECT_EQ(board.serial(), BANNER + SUCCESS);
  EXPECT_TRUE(ops_in(board, LINK_ADDR, 0xa0000000).empty());
  EXPECT_TRUE(board.syncs().empty());
  for (const auto& s : board.stores()) EXPECT_FALSE(s.begin < img_->bss_start && s.end > LINK_ADDR);
  EXPECT_EQ(r.handoff.sp, img_->stack_top - 16);
  EXPECT_TRUE(board.incoherences().empty());
}

// A refused boot writes no decoder word: they still hold the stub's zeros,
// over RAM that held a pattern. The word above the BSS is the stack's.
TEST_F(EntryStub, BssClearedFromFilledRam) {
  const BootImage img = flow::make_image(with_byte(flow::standin_payload(), 0, 225));
  sim::Config cfg = traced();
  cfg.ram_fill = 0xa5;
  const Boot b = boot_elf(img, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::LoaderHalted) << b.result.fault;

  // payload_left, payload_pos, lc, lp, pb, probs, kernel_size, kernel_load_addr
  const uint32_t payload_len = static_cast<uint32_t>(flow::standin_payload().size());
  const uint32_t want[8] = {payload_len - 13, img.payload_start + 13, 0, 0, 0, 0,
                            static_cast<uint32_t>(flow::standin_kernel().size()), LOAD_ADDR};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.board->read_word(img.bss_start + 4 * i), want[i]) << i;
  EXPECT_EQ(b.board->read_word(img.bss_end), 0xa5a5a5a5u);
  // The kernel region still holds the image as it was loaded.
  EXPECT_EQ(b.board->read_mem(LOAD_ADDR, img.loader_bin.size()), img.loader_bin);
}

TEST_F(EntryStub, BssWordsAtTheKernelEntry) {
  const Boot b = boot_elf(*img_);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;
  const uint32_t payload_len = static_cast<uint32_t>(flow::standin_payload().size());
  const uint32_t want[8] = {payload_len - 13, img_->payload_start + 13, 1, 2, 2, img_->stack_top,
                            static_cast<uint32_t>(flow::standin_kernel().size()), LOAD_ADDR};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.board->read_word(img_->bss_start + 4 * i), want[i]) << i;
}

// --- The entry stub's hand-over to boot_kernel ---------------------------

// Stopped at boot_kernel's first instruction, so that what the stub hands
// over is seen before boot_kernel or enter_kernel could mend it.
struct RunAddr {
  const char* name;
  uint32_t addr;
};

std::ostream& operator<<(std::ostream& os, const RunAddr& r) { return os << r.name; }

using Args = std::array<uint32_t, 4>;

class StubHandover : public ::testing::TestWithParam<std::tuple<RunAddr, Args>> {
 protected:
  static void SetUpTestSuite() { img_ = new BootImage(flow::make_image(flow::standin_payload())); }
  static void TearDownTestSuite() { delete img_; }
  static BootImage* img_;
};
BootImage* StubHandover::img_ = nullptr;

TEST_P(StubHandover, StateAtBootKernelsFirstInstruction) {
  const auto& [run, args] = GetParam();
  const BootImage& img = *img_;
  const uint32_t entry_status = 0x0040ff13, entry_config = 0x80008482;
  sim::Config cfg = traced();
  cfg.trace_ehb = true;
  cfg.ram_fill = 0xa5;
  cfg.a = args;
  cfg.status = entry_status;
  cfg.config = entry_config;
  cfg.kernel_entry = img.boot_kernel;
  cfg.entry_anywhere = true;
  cfg.kernel_region_end = 0;   // nothing decoded yet
  sim::Board board(cfg);
  board.load_raw(img.loader_bin, run.addr);
  const sim::Result r = board.run();
  ASSERT_EQ(r.verdict, sim::Verdict::KernelEntered) << r.fault;
  EXPECT_EQ(r.handoff.pc, img.boot_kernel);
  EXPECT_EQ(r.handoff.sp, img.stack_top - 16);
  EXPECT_EQ(r.handoff.a, args);
  EXPECT_TRUE(board.incoherences().empty());

  // All eight BSS words cleared over the fill; the stack's lowest word not.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(board.read_word(img.bss_start + 4 * i), 0u) << "BSS word " << i;
  EXPECT_EQ(board.read_word(img.bss_end), 0xa5a5a5a5u);

  // The copy: one ascending run of word stores over [LINK_ADDR, bss_start).
  const uint32_t copy_len = img.bss_start - LINK_ADDR;
  std::vector<sim::StoreRange> copy;
  for (const auto& s : board.stores())
    if (s.begin < img.bss_start && s.end > LINK_ADDR) copy.push_back(s);
  if (run.addr == LINK_ADDR) {
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(board.cache_ops().empty());
    EXPECT_TRUE(board.syncs().empty());
  } else {
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].begin, LINK_ADDR);
    EXPECT_EQ(copy[0].end, img.bss_start);
    EXPECT_EQ(copy[0].count, copy_len / 4);
    EXPECT_TRUE(copy[0].ascending);
    EXPECT_TRUE(copy[0].words);
    EXPECT_EQ(board.read_mem(LINK_ADDR, img.loader_bin.size()), img.loader_bin);
    expect_copy_synced(board, img);
    EXPECT_EQ(ops_in(board, LINK_ADDR, 0xa0000000).size(), board.cache_ops().size());
  }

  // The seven CP0 writes, a barrier after the Status write and before the
  // Config read, another after the Compare write and before the run-address
  // probe (the bal whose return point ra still holds), none in between.
  expect_entry_cp0_writes(board, entry_status, entry_config);
  const auto& w = board.mtc0s();
  ASSERT_EQ(w.size(), 7u);
  const auto config_read = std::find_if(board.mfc0s().begin(), board.mfc0s().end(),
                                        [](const sim::Mfc0& m) { return m.reg == 16; });
  ASSERT_NE(config_read, board.mfc0s().end());
  const auto& ehb = board.ehbs();
  ASSERT_EQ(ehb.size(), 2u);
  EXPECT_GT(ehb[0].seq, w[3].seq);
  EXPECT_LT(ehb[0].seq, config_read->seq);
  EXPECT_GT(ehb[1].seq, w[6].seq);
  // ra holds the run address of the probe's return point: two words
  // behind a bal (bgezal $zero) in the image as it was loaded.
  const uint32_t probe = r.handoff.ra - 8 - run.addr;
  ASSERT_LT(probe + 4, img.loader_bin.size());
  const uint8_t* at = &img.loader_bin[probe];
  EXPECT_EQ(uint32_t(at[0]) << 8 | at[1], 0x0411u) << "no bal at image offset " << probe;
  EXPECT_LT(ehb[1].pc, r.handoff.ra - 8);
}

INSTANTIATE_TEST_SUITE_P(
    RunAddresses, StubHandover,
    ::testing::Combine(
        ::testing::Values(RunAddr{"load_addr", LOAD_ADDR}, RunAddr{"link_addr", LINK_ADDR},
                          RunAddr{"load_addr_kseg1", 0xa0060000},
                          // The link range itself, uncached: the copy lands on its own source.
                          RunAddr{"link_addr_kseg1", 0xa1800000},
                          RunAddr{"below_link_addr", 0x80100000}),
        ::testing::Values(Args{0, 0, 0, 0}, Args{~0u, ~0u, ~0u, ~0u},
                          // Addresses inside the copy range: none of them is ours to use.
                          Args{LINK_ADDR, LINK_ADDR + 0x100, LOAD_ADDR, 0xa1800000})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_args" + std::to_string(info.index % 3);
    });

// --- The kernel cache sync ----------------------------------------------

TEST(KernelSync, CoversTheKernelAfterTheLastDecodedByteAndBeforeTheStartMessage) {
  const BootImage img = flow::make_image(flow::standin_payload());
  sim::Config cfg = traced();
  cfg.trace_serial = true;
  const Boot b = boot_elf(img, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;
  const uint32_t size = static_cast<uint32_t>(flow::standin_kernel().size());
  const auto kernel_ops = ops_in(*b.board, LOAD_ADDR, LINK_ADDR);
  expect_line_pairs(kernel_ops, LOAD_ADDR, (size + 31) / 32);
  // The last kernel store comes before the first kernel-region cache operation.
  for (const auto& s : b.board->stores())
    if (s.begin < LOAD_ADDR + size && s.end > LOAD_ADDR) EXPECT_LT(s.last_seq, kernel_ops[0].seq);
  // The kernel is coherent before the start message says it starts.
  const size_t start = b.board->serial().find("Starting kernel at");
  ASSERT_NE(start, std::string::npos);
  ASSERT_EQ(b.board->serial_seqs().size(), b.board->serial().size());
  EXPECT_LT(kernel_ops.back().seq, b.board->serial_seqs()[start]);
}

// An end marker before kernel_size: the boot succeeds and the sync still
// covers every byte the header names, up to just below the loader.
class EndMarker : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EndMarker, SyncCoversKernelSize) {
  const Bytes& kernel = flow::standin_kernel();
  const uint32_t recorded = GetParam();
  const BootImage img = flow::make_image(flow::payload_with_end_marker(kernel, recorded));
  sim::Config cfg = traced();
  cfg.ram_fill = 0x5a;
  cfg.run_kernel = true;
  const Boot b = boot_elf(img, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;
  EXPECT_EQ(b.board->serial(), BANNER + SUCCESS + flow::standin_line(ZERO_ARGS, img.stack_top - 16));
  expect_line_pairs(ops_in(*b.board, LOAD_ADDR, LINK_ADDR), LOAD_ADDR, (recorded + 31) / 32);
  EXPECT_EQ(b.board->read_mem(LOAD_ADDR, kernel.size()), kernel);
}

INSTANTIATE_TEST_SUITE_P(KernelSync, EndMarker,
                         ::testing::Values(static_cast<uint32_t>(flow::standin_kernel().size()) + 1000,
                                           LINK_ADDR - LOAD_ADDR));

// The largest image, 0x17a0000 bytes, ends right at LINK_ADDR when loaded
// and still moves itself: here a good payload padded with ignored bytes.
TEST(EntryStubLimits, LargestImageMovesAndBoots) {
  const uint32_t texts_and_code =
      flow::make_image(flow::standin_payload()).payload_start - LINK_ADDR;
  Bytes payload = flow::standin_payload();
  payload.resize(LINK_ADDR - LOAD_ADDR - texts_and_code, 0x5a);
  const BootImage img = flow::make_image(payload);
  ASSERT_EQ(img.loader_bin.size(), LINK_ADDR - LOAD_ADDR);

  sim::Config cfg;
  cfg.ram_size = 64u << 20;   // the copy alone reaches physical 0x2fa0000
  cfg.coherence = true;
  cfg.run_kernel = true;
  const Boot b = boot_elf(img, cfg);
  ASSERT_EQ(b.result.verdict, sim::Verdict::KernelEntered) << b.result.fault;
  EXPECT_EQ(b.board->serial(), BANNER + SUCCESS + flow::standin_line(ZERO_ARGS, img.stack_top - 16));
  EXPECT_TRUE(b.board->incoherences().empty());
  EXPECT_EQ(b.board->read_mem(LINK_ADDR, img.loader_bin.size()), img.loader_bin);
}

// --- Coherence -----------------------------------------------------------

// Without the cache operations the simulator sees stale lines fetched:
// the check is what proves that the sync is there and in the right place.
struct SkipCase {
  const char* name;
  uint32_t cache_word;   // the instruction replaced by a nop
  sim::Incoherence::Kind kind;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkippedSync : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkippedSync, IsReported) {
  const BootImage img = flow::make_image(flow::standin_payload());
  Bytes patched = img.loader_bin;
  int replaced = 0;
  for (size_t i = 0; i + 4 <= patched.size(); i += 4) {
    const uint32_t w = uint32_t(patched[i]) << 24 | patched[i + 1] << 16 | patched[i + 2] << 8 |
                       patched[i + 3];
    if (w == GetParam().cache_word && i < img.payload_start - LINK_ADDR) {
      patched[i] = patched[i + 1] = patched[i + 2] = patched[i + 3] = 0;
      ++replaced;
    }
  }
  ASSERT_EQ(replaced, 1);
  sim::Board board(traced());
  board.load_raw(patched, LOAD_ADDR);
  board.run();
  bool seen = false;
  for (const auto& inc : board.incoherences()) seen |= inc.kind == GetParam().kind;
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Syncs, SkippedSync,
    ::testing::Values(
        // startup's I-cache invalidation: the copied code would run stale.
        SkipCase{"startup_invalidate_i", 0xbd500000, sim::Incoherence::Fetch},
        // The kernel sync's D-cache write-back: the kernel would be fetched stale.
        SkipCase{"kernel_writeback_d", 0xbc950000, sim::Incoherence::KernelEntry}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
