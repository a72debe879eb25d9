// The board simulator against small programs whose behaviour is known:
// sim_cases (one case per a0, see sim_cases.S) and the mini loaders, which
// copy the stand-in kernel to 0x80060000 and enter it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace {

// The macros must expand to string literals, since each is joined to its suffix by literal
// concatenation. The .elf and .bin of one program are two forms of the same image: the ELF carries
// its own address, while a .bin needs one from the caller or takes the default.
const std::string CASES_ELF = SIM_CASES ".elf";
const std::string CASES_BIN = SIM_CASES ".bin";
const std::string MINI_ELF = MINI_LOADER ".elf";
const std::string MINI_BIN = MINI_LOADER ".bin";
const std::string MINI_NOSYNC_ELF = MINI_LOADER_NOSYNC ".elf";

// sim_cases' case numbers (a0).
enum Case {
  // The values follow from position, so they must keep step with the numbers sim_cases tests for:
  // a name put in the middle renumbers all that follow. HALT's place, 6, also enters the exact
  // count in CountsInstructionsExactly.
  UART_OK = 0, UART_NO_POLL, UART_BYTE_STORE, UART_READ_RBR, UART_STORE_IER, UART_HALF_LSR,
  HALT, SPIN, RESERVED, UNALIGNED, UNMAPPED, TRACES, NEW_CODE_UNSYNCED, NEW_CODE_SYNCED, ECHO_CP0, RESTART,
  PAGE_SLOT, NEW_CODE_KSEG1,
};

// The board is kept alive beside the result because the serial text, traces and fault lists are
// read from it after the run has ended.
struct Booted {
  std::unique_ptr<sim::Board> board;
  sim::Result result;
};

// The config is taken by value, so the case number replaces a[0] in a copy and the caller's config
// can be used for several boots. Whatever the caller put in a[0] is lost; the other fields reach
// the board as given. A load error leaves as an exception, which gtest reports as a failed test.
Booted boot_case(int n, sim::Config cfg = {}) {
  cfg.a[0] = uint32_t(n);
  Booted r{std::make_unique<sim::Board>(cfg), {}};
  r.board->load_elf(CASES_ELF);
  r.result = r.board->run();
  return r;
}

// Tests compare this with the serial text byte for byte, so the line end is newline first, then
// carriage return. The text comes to 78 characters, well inside the buffer.
std::string standin_line(const std::array<uint32_t, 4>& a, uint32_t sp) {
  char buf[128];
  snprintf(buf, sizeof buf, "Stand-in kernel: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x\n\r", a[0], a[1], a[2], a[3],
           sp);
  return buf;
}

// This is 0x8180fff0, the stack pointer the mini loader must hand over: 16 bytes under the address
// 64 KiB above its start at 0x81800000.
constexpr uint32_t MINI_SP = 0x81810000 - 16;

// ---- UART ----

struct PollCase {
  // Entry i is the number of polls that find the transmitter busy after byte i was stored; bytes
  // past the end of the list use busy_default.
  std::vector<unsigned> busy;
  unsigned busy_default;
  // The first poll finds the transmitter idle, and each later byte waits out its predecessor, so
  // the count is 1 + (b0 + 1) + (b1 + 1). For {2, 0, 5} that is 1 + 3 + 1 = 5: the last entry adds
  // nothing, as no poll follows the third byte. A default of 3 gives 1 + 4 + 4 = 9.
  unsigned polls;  // line status reads for the three bytes of "ok\n"
};

TEST(SimUart, SendsEachWordStoreAsOneByteAndHoldsTheScriptedBusyTime) {
  const PollCase cases[] = {
      {{}, 0, 3},          // always ready: one poll per byte
      {{2, 0, 5}, 0, 5},   // byte 0 busy for 2 polls, byte 1 for none
      {{}, 3, 9},          // every byte busy for 3 polls
      {{1}, 4, 1 + 2 + 5}, // the script, then the default
  };
  for (const PollCase& c : cases) {
    sim::Config cfg;
    cfg.uart_busy = c.busy;
    cfg.uart_busy_default = c.busy_default;
    cfg.trace_serial = true;
    std::string seen;
    // The callback holds a reference to seen, which works because boot_case finishes the run
    // before seen leaves scope. It must deliver the same bytes that serial() collects.
    cfg.on_serial = [&](uint8_t b) { seen.push_back(char(b)); };
    Booted r = boot_case(UART_OK, cfg);
    EXPECT_EQ(r.result.verdict, sim::Verdict::LoaderHalted);
    EXPECT_EQ(r.board->serial(), "ok\n");
    EXPECT_EQ(seen, "ok\n");
    EXPECT_EQ(r.board->uart_polls(), c.polls) << "busy default " << c.busy_default;
    EXPECT_TRUE(r.board->uart_faults().empty());
    const auto& seqs = r.board->serial_seqs();
    // The size is asserted, not just expected, because the next line indexes three entries.
    ASSERT_EQ(seqs.size(), 3u);
    EXPECT_TRUE(seqs[0] < seqs[1] && seqs[1] < seqs[2]);
  }
}

// One program with a single forbidden access and the record it must leave. The byte store at 0x03
// and the halfword load at 0x16 hit the low-order end of a big-endian word register, so it is
// their size that is refused, not the register.
struct UartFaultCase {
  const char* name;
  int program;
  unsigned busy_default;
  std::string serial;
  sim::UartFault::Kind kind;
  uint32_t offset;
  unsigned size;
  bool write;
  uint32_t value;
  // Count of bytes already sent when the fault happened: 1 for the store of 'b', which follows
  // 'a'.
  size_t serial_pos;
};

TEST(SimUart, RecordsEveryAccessTheTransmitterMustNotMake) {
  const UartFaultCase cases[] = {
      {"store while busy", UART_NO_POLL, 1, "ab", sim::UartFault::StoreWhileBusy, 0x00, 4, true, 'b', 1},
      {"byte store", UART_BYTE_STORE, 0, "", sim::UartFault::NotWord, 0x03, 1, true, 'x', 0},
      {"load of the receive register", UART_READ_RBR, 0, "", sim::UartFault::OtherRegister, 0x00, 4, false, 0, 0},
      {"store to another register", UART_STORE_IER, 0, "", sim::UartFault::OtherRegister, 0x04, 4, true, 0x55, 0},
      {"halfword load of the line status", UART_HALF_LSR, 0, "", sim::UartFault::NotWord, 0x16, 2, false, 0, 0},
  };
  for (const UartFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Config cfg;
    cfg.uart_busy_default = c.busy_default;
    Booted r = boot_case(c.program, cfg);
    // A UART fault is recorded without ending the run: the program still reaches its halt, and a
    // word stored while busy still appears in the serial text, hence "ab".
    EXPECT_EQ(r.result.verdict, sim::Verdict::LoaderHalted);
    EXPECT_EQ(r.board->serial(), c.serial);
    ASSERT_EQ(r.board->uart_faults().size(), 1u);
    const sim::UartFault& f = r.board->uart_faults()[0];
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.offset, c.offset);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.write, c.write);
    // Loads have no stored value to compare. For stores the mask keeps the low byte, which is
    // enough for the expected values 'b', 'x' and 0x55.
    if (c.write) {
      EXPECT_EQ(f.value & 0xff, c.value);
    }
    EXPECT_EQ(f.serial_pos, c.serial_pos);
  }
}

TEST(SimUart, StoresWithoutPollingAreFineWhileTheTransmitterIsIdle) {
  // This is the program that faults above with a busy time of 1. With the default config it
  // passes, so the fault depends on the transmitter's state at the store and not on a missing
  // poll.
  Booted r = boot_case(UART_NO_POLL);
  EXPECT_EQ(r.board->serial(), "ab");
  EXPECT_TRUE(r.board->uart_faults().empty());
}

// ---- verdicts ----

struct VerdictCase {
  const char* name;
  int program;
  sim::Verdict verdict;
  // An empty string is found in every reason, so the cases with "" put no demand on the fault
  // text.
  const char* fault;  // part of the reason
};

TEST(SimVerdict, EveryRunEndsInAVerdict) {
  const VerdictCase cases[] = {
      {"branch to itself", HALT, sim::Verdict::LoaderHalted, ""},
      {"endless loop", SPIN, sim::Verdict::BudgetUsed, ""},
      {"reserved instruction", RESERVED, sim::Verdict::Fault, "reserved instruction"},
      {"unaligned load", UNALIGNED, sim::Verdict::Fault, "address error"},
      {"load beyond RAM", UNMAPPED, sim::Verdict::Fault, "unmapped load of 4 bytes at 0x83000000"},
      {"jump back to its own first byte", RESTART, sim::Verdict::LoaderHalted, ""},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Config cfg;
    // A small budget lets the endless loop end quickly, yet is ample for the other cases to reach
    // their own verdicts.
    cfg.budget = 100000;
    Booted r = boot_case(c.program, cfg);
    EXPECT_EQ(r.result.verdict, c.verdict);
    // This matters most for RESTART: a jump to the image's own first byte must not be taken for an
    // entry into a kernel.
    EXPECT_EQ(r.result.kernel, sim::KernelEnd::NotRun);
    EXPECT_NE(r.result.fault.find(c.fault), std::string::npos) << r.result.fault;
    if (c.verdict == sim::Verdict::BudgetUsed) {
      EXPECT_GE(r.result.instructions, cfg.budget);
      EXPECT_LT(r.result.instructions, cfg.budget + 4);  // counted per block of 3
    }
  }
}

TEST(SimVerdict, CountsInstructionsExactly) {
  // Six skipped cases of three instructions, the taken one, then two passes
  // through the two-instruction halt loop (the second shows the halt).
  Booted r = boot_case(HALT);
  // That is 18 + 3 + 4 = 25. A case placed before HALT adds three.
  EXPECT_EQ(r.result.instructions, 6u * 3 + 3 + 2 * 2);
}

// ---- traces ----

TEST(SimTrace, RecordsCacheOpsMtc0SyncAndStoresInOrder) {
  sim::Config cfg;
  cfg.trace_cache = cfg.trace_mtc0 = cfg.trace_ehb = cfg.trace_sync = cfg.trace_stores = true;
  Booted r = boot_case(TRACES, cfg);
  const sim::Board& b = *r.board;
  ASSERT_EQ(r.result.verdict, sim::Verdict::LoaderHalted);

  // The pc checks below chain by 4, so the two mtc0s, the mfc0 and the ehb must be four
  // neighbouring instructions. Registers 18, 11 and 12 are WatchLo, Compare and Status in the MIPS
  // numbering.
  ASSERT_EQ(b.mtc0s().size(), 2u);
  EXPECT_EQ(b.mtc0s()[0].reg, 18);
  EXPECT_EQ(b.mtc0s()[0].sel, 0);
  EXPECT_EQ(b.mtc0s()[0].value, 0u);
  EXPECT_EQ(b.mtc0s()[1].reg, 11);
  EXPECT_EQ(b.mtc0s()[1].value, 0x12345678u);
  EXPECT_EQ(b.mtc0s()[1].pc, b.mtc0s()[0].pc + 4);
  ASSERT_EQ(b.mfc0s().size(), 1u);
  EXPECT_EQ(b.mfc0s()[0].reg, 12);
  EXPECT_EQ(b.mfc0s()[0].pc, b.mtc0s()[1].pc + 4);
  ASSERT_EQ(b.ehbs().size(), 1u);
  EXPECT_EQ(b.ehbs()[0].pc, b.mfc0s()[0].pc + 4);
  EXPECT_LT(b.mtc0s()[1].seq, b.mfc0s()[0].seq);
  EXPECT_LT(b.mfc0s()[0].seq, b.ehbs()[0].seq);

  ASSERT_EQ(b.cache_ops().size(), 2u);
  // In the MIPS encoding 0x15 is hit writeback invalidate on the data cache and 0x10 is hit
  // invalidate on the instruction cache, the usual pair for making new code visible to fetches.
  EXPECT_EQ(b.cache_ops()[0].op, 0x15);
  EXPECT_EQ(b.cache_ops()[0].addr, 0x80070020u);  // base + (-0x20)
  EXPECT_EQ(b.cache_ops()[1].op, 0x10);
  EXPECT_EQ(b.cache_ops()[1].addr, 0x80070060u);

  // Stores that touch a range join it, but never across another event.
  // The first range grew downward once and took a halfword.
  struct WantRange {
    uint32_t begin, end;
    uint64_t count;
    bool ascending, words;
  };
  // The first range spans 10 bytes in 3 stores: two words and a halfword. The last one starts at
  // 0x8007004a, exactly where the first ends, and stays separate because the sync lies between
  // them. A single store counts as ascending, and words is false once a halfword takes part.
  const WantRange ranges[] = {{0x80070040, 0x8007004a, 3, false, false},
                              {0x80070140, 0x80070144, 1, true, true},
                              {0x8007004a, 0x8007004c, 1, true, false}};
  ASSERT_EQ(b.stores().size(), std::size(ranges));
  for (size_t i = 0; i < std::size(ranges); ++i) {
    EXPECT_EQ(b.stores()[i].begin, ranges[i].begin) << i;
    EXPECT_EQ(b.stores()[i].end, ranges[i].end) << i;
    EXPECT_EQ(b.stores()[i].count, ranges[i].count) << i;
    EXPECT_EQ(b.stores()[i].ascending, ranges[i].ascending) << i;
    EXPECT_EQ(b.stores()[i].words, ranges[i].words) << i;
  }

  ASSERT_EQ(b.syncs().size(), 1u);
  const uint64_t sync = b.syncs()[0].seq;
  EXPECT_LT(b.mtc0s()[1].seq, b.cache_ops()[0].seq);
  EXPECT_LT(b.cache_ops()[1].seq, b.stores()[0].first_seq);
  EXPECT_LT(b.stores()[0].first_seq, b.stores()[1].first_seq);
  // Ranges are listed by their first store. The lone word at 0x80070140 falls between stores of
  // the first range, which therefore begins earlier and ends later.
  EXPECT_GT(b.stores()[0].last_seq, b.stores()[1].last_seq);  // ranges interleave
  EXPECT_LT(b.stores()[0].last_seq, sync);
  EXPECT_GT(b.stores()[2].first_seq, sync);
}

TEST(SimTrace, TracingChangesNothingTheProgramDoes) {
  // Trace hooks are added as blocks first run, which restarts the block:
  // the count and the stores must come out as in an untraced run.
  // (The cache ops and mtc0s come before every store, so they split no
  // store range here.)
  sim::Config traced;
  traced.trace_cache = traced.trace_mtc0 = traced.trace_sync = traced.trace_stores = true;
  sim::Config fewer;
  // Sync stays traced in both runs because it splits store ranges; with it on one side alone, the
  // two lists could not be compared entry by entry.
  fewer.trace_sync = fewer.trace_stores = true;
  Booted untraced = boot_case(TRACES);
  Booted plain = boot_case(TRACES, fewer);
  Booted full = boot_case(TRACES, traced);
  EXPECT_EQ(plain.result.instructions, untraced.result.instructions);
  EXPECT_EQ(full.result.instructions, untraced.result.instructions);
  ASSERT_EQ(full.board->stores().size(), plain.board->stores().size());
  for (size_t i = 0; i < plain.board->stores().size(); ++i) {
    EXPECT_EQ(full.board->stores()[i].begin, plain.board->stores()[i].begin);
    EXPECT_EQ(full.board->stores()[i].end, plain.board->stores()[i].end);
  }
}

TEST(SimTrace, FlushingTheTranslationsChangesNothing) {
  // The one flush of the engine's translations is a block-start restart:
  // a kernel that rewrites and calls its own code must run as if none came.
  auto run = [](long flush_after_faults) {
    sim::Config cfg;
    cfg.flush_after_faults = flush_after_faults;
    cfg.trace_stores = true;
    auto b = std::make_unique<sim::Board>(cfg);
    b->load_raw_file(REWRITE_KERNEL ".bin");
    // The order in which the arguments are evaluated does not matter: std::move is only a cast,
    // and the pointer is emptied inside make_pair, after run() has returned.
    return std::make_pair(b->run(), std::move(b));
  };
  auto [never, never_board] = run(-1);
  auto [first_look, flushed_board] = run(0);
  // Without this the test could pass on a kernel too short to reach the point where the flush
  // happens.
  ASSERT_GT(never.instructions, 0x4000u);   // past the first look, after 0x4000 instructions
  EXPECT_EQ(never_board->serial(), "ok\n");
  EXPECT_EQ(flushed_board->serial(), never_board->serial());
  EXPECT_EQ(first_look.verdict, never.verdict);
  EXPECT_EQ(first_look.pc, never.pc);
  EXPECT_EQ(first_look.instructions, never.instructions);
  EXPECT_EQ(flushed_board->stores().size(), never_board->stores().size());
}

TEST(SimTrace, SeesADelaySlotThatStartsAPage) {
  sim::Config cfg;
  cfg.trace_cache = true;
  Booted r = boot_case(PAGE_SLOT, cfg);
  EXPECT_EQ(r.result.verdict, sim::Verdict::LoaderHalted) << r.result.fault;
  // Exactly one entry: the op in the slot must be neither missed nor recorded twice.
  ASSERT_EQ(r.board->cache_ops().size(), 1u);
  EXPECT_EQ(r.board->cache_ops()[0].op, 0x15);
  EXPECT_EQ(r.board->cache_ops()[0].addr, 0x80070000u);
}

TEST(SimTrace, RecordsNothingUnasked) {
  Booted r = boot_case(TRACES);
  EXPECT_TRUE(r.board->mtc0s().empty());
  EXPECT_TRUE(r.board->mfc0s().empty());
  EXPECT_TRUE(r.board->ehbs().empty());
  EXPECT_TRUE(r.board->cache_ops().empty());
  EXPECT_TRUE(r.board->syncs().empty());
  EXPECT_TRUE(r.board->stores().empty());
}

TEST(SimEntryState, StatusAndConfigReadAsGiven) {
  struct { uint32_t status, config; } cases[] = {
      {0x0040ff1f, 0x80248487},
      {0x10000000, 0x80000002},
      {0x00000004, 0x00000000},
  };
  // The program's reads are observed through its mtc0s: it writes to registers 12 and 16, Status
  // and Config, and the traced values must equal those given to the board.
  for (auto c : cases) {
    sim::Config cfg;
    cfg.trace_mtc0 = true;
    cfg.status = c.status;
    cfg.config = c.config;
    Booted r = boot_case(ECHO_CP0, cfg);
    ASSERT_EQ(r.board->mtc0s().size(), 2u);
    EXPECT_EQ(r.board->mtc0s()[0].reg, 12);
    EXPECT_EQ(r.board->mtc0s()[0].value, c.status);
    EXPECT_EQ(r.board->mtc0s()[1].reg, 16);
    EXPECT_EQ(r.board->mtc0s()[1].value, c.config);
  }
}

// ---- coherence ----

TEST(SimCoherence, ReportsAFetchFromALineStoredSinceItsLastCachePair) {
  sim::Config cfg;
  cfg.coherence = true;
  // The halt loop lies in the written code, outside the image: not the loader's.
  Booted unsynced = boot_case(NEW_CODE_UNSYNCED, cfg);
  EXPECT_EQ(unsynced.result.verdict, sim::Verdict::KernelHalted);
  // The written code runs correctly even without cache ops, so the missing pair shows in the
  // incoherence list and not in behaviour. The halt is at the second instruction; both lie in the
  // 32-byte line at 0x80070000, which is reported once.
  EXPECT_EQ(unsynced.result.pc, 0x80070004u);  // ran the code it wrote
  ASSERT_EQ(unsynced.board->incoherences().size(), 1u);
  EXPECT_EQ(unsynced.board->incoherences()[0].kind, sim::Incoherence::Fetch);
  EXPECT_EQ(unsynced.board->incoherences()[0].line, 0x80070000u);

  Booted synced = boot_case(NEW_CODE_SYNCED, cfg);
  // Checked so that the empty list below cannot come from a run that missed the new code.
  EXPECT_EQ(synced.result.pc, 0x80070004u);
  EXPECT_TRUE(synced.board->incoherences().empty());

  // Through kseg1 the fetch bypasses the caches.
  Booted uncached = boot_case(NEW_CODE_KSEG1, cfg);
  EXPECT_EQ(uncached.result.pc, 0xa0070004u);
  EXPECT_TRUE(uncached.board->incoherences().empty());
}

TEST(SimCoherence, ChecksTheKernelRegionAtTheEntry) {
  // Rounds up to whole 32-byte lines, so a partly filled last line counts: 100 bytes would give
  // 131 / 32 = 4.
  const size_t kernel_lines = (sim::read_file(STANDIN_KERNEL).size() + 31) / 32;
  sim::Config cfg;
  cfg.coherence = true;
  sim::Board unsynced(cfg);
  unsynced.load_elf(MINI_NOSYNC_ELF);
  EXPECT_EQ(unsynced.run().verdict, sim::Verdict::KernelEntered);
  std::vector<uint32_t> lines;
  // Other kinds of incoherence may be in the list too; this check concerns the lines reported at
  // the kernel entry.
  for (const sim::Incoherence& i : unsynced.incoherences())
    if (i.kind == sim::Incoherence::KernelEntry) lines.push_back(i.line);
  ASSERT_EQ(lines.size(), kernel_lines);
  // The report must cover the region without gaps or repeats, in ascending order.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], 0x80060000u + 32 * i);

  sim::Board synced(cfg);
  synced.load_elf(MINI_ELF);
  EXPECT_EQ(synced.run().verdict, sim::Verdict::KernelEntered);
  EXPECT_TRUE(synced.incoherences().empty());
}

// ---- loading, kernel entry and the stand-in kernel ----

TEST(SimLoad, ElfAndRawImagesRunAlike) {
  // A default config leaves a0 at 0, which selects UART_OK, hence the "ok\n" expected from both
  // boards.
  sim::Board elf({});
  elf.load_elf(CASES_ELF);
  sim::Board raw({});
  raw.load_raw_file(CASES_BIN);  // at 0x80060000 by default
  EXPECT_EQ(elf.run().verdict, sim::Verdict::LoaderHalted);
  EXPECT_EQ(raw.run().verdict, sim::Verdict::LoaderHalted);
  EXPECT_EQ(elf.serial(), "ok\n");
  EXPECT_EQ(raw.serial(), "ok\n");
}

TEST(SimLoad, ImageLandsAtItsAddressAndTheRestKeepsTheFill) {
  sim::Config cfg;
  cfg.ram_fill = 0xa5;
  sim::Board b(cfg);
  std::vector<uint8_t> image = sim::read_file(MINI_BIN);
  b.load_raw(image, 0xa1800000);  // through kseg1: the same RAM as 0x81800000
  EXPECT_EQ(b.read_mem(0x81800000, uint32_t(image.size())), image);
  // The four bytes right behind the image would show a load that writes past its end.
  EXPECT_EQ(b.read_mem(0x81800000 + uint32_t(image.size()), 4), std::vector<uint8_t>(4, 0xa5));
  EXPECT_EQ(b.read_mem(0x80000000, 4), std::vector<uint8_t>(4, 0xa5));
  // Words are read big-endian: the byte at the lowest address is the most significant.
  EXPECT_EQ(b.read_word(0x81800000), uint32_t(image[0]) << 24 | image[1] << 16 | image[2] << 8 | image[3]);
}

TEST(SimLoad, RefusesWhatTheBootMonitorCouldNotLoad) {
  sim::Config small;
  // 16 MiB of RAM ends at 0x81000000 in kseg0, below the mini loader's address.
  small.ram_size = 16u << 20;
  sim::Board not_elf({}), kuseg({}), too_high(small);
  EXPECT_THROW(not_elf.load_elf(CASES_BIN), std::runtime_error);
  // The offset equals that of the usual 0x80060000, so the refusal is for the segment and not for
  // the range.
  EXPECT_THROW(kuseg.load_raw({0, 0, 0, 0}, 0x00060000), std::runtime_error);
  EXPECT_THROW(too_high.load_elf(MINI_ELF), std::runtime_error);  // 0x81800000 is above 16 MiB
}

TEST(SimKernel, EntryRecordsTheHandOffOnBothLoadPaths) {
  const std::array<uint32_t, 4> args[] = {
      {0, 0, 0, 0},
      {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
      {0x12345678, 0x81800000, 0x80060000, 0xdeadbeef},
  };
  // Both load paths must give the same hand-off, with a0 to a3 arriving unchanged whatever their
  // bits.
  for (bool elf : {true, false}) {
    for (const auto& a : args) {
      SCOPED_TRACE(elf ? "ELF" : "raw at 0x81800000");
      sim::Config cfg;
      cfg.a = a;
      sim::Board b(cfg);
      if (elf) b.load_elf(MINI_ELF);
      else b.load_raw_file(MINI_BIN, sim::LINK_ADDR);
      sim::Result r = b.run();
      EXPECT_EQ(r.verdict, sim::Verdict::KernelEntered);
      EXPECT_EQ(r.kernel, sim::KernelEnd::NotRun);
      EXPECT_EQ(r.handoff.a, a);
      EXPECT_EQ(r.handoff.sp, MINI_SP);
      EXPECT_EQ(r.handoff.pc, 0x80060000u);
      EXPECT_EQ(r.pc, 0x80060000u);
      EXPECT_EQ(b.serial(), "");  // stopped before the kernel's first instruction
    }
  }
}

TEST(SimKernel, StandInKernelPrintsItsArgumentsAndStackThenHalts) {
  sim::Config cfg;
  cfg.a = {0x00000001, 0xfedcba98, 0x00c0ffee, 0x80000000};
  cfg.run_kernel = true;
  cfg.trace_stores = true;
  // With a busy transmitter, the empty fault list below also shows that the kernel polls before
  // its stores.
  cfg.uart_busy_default = 2;
  sim::Board b(cfg);
  b.load_elf(MINI_ELF);
  sim::Result r = b.run();
  // The verdict stays KernelEntered when the kernel runs on; how the kernel itself ended is told
  // by the separate field.
  EXPECT_EQ(r.verdict, sim::Verdict::KernelEntered);
  EXPECT_EQ(r.kernel, sim::KernelEnd::Halted);
  EXPECT_EQ(b.serial(), standin_line(cfg.a, MINI_SP));
  EXPECT_TRUE(b.uart_faults().empty());
  // The only RAM stores are the mini loader's copy: the kernel keeps to
  // its registers and the UART.
  const uint32_t kernel_size = uint32_t(sim::read_file(STANDIN_KERNEL).size());
  // One range means the copy ran without a gap, and its exact end means it wrote nothing past the
  // file's size. The kernel's UART stores are not listed here.
  ASSERT_EQ(b.stores().size(), 1u);
  EXPECT_EQ(b.stores()[0].begin, 0x80060000u);
  EXPECT_EQ(b.stores()[0].end, 0x80060000u + kernel_size);
}

}  // namespace
