// The board simulator: a MIPS32 big-endian core of the 24K class (Unicorn),
// RAM from physical 0 reached through kseg0 and kseg1, and the SoC's UART at
// physical 0x18020000. It plays the boot monitor: it loads an image, enters
// it at its first byte with a0..a3 set, and runs it to a verdict.
//
// Use from a test:
//   sim::Config cfg;                    // defaults: 32 MiB, no traces
//   cfg.a = {1, 2, 3, 4};
//   cfg.trace_cache = true;
//   sim::Board board(cfg);
//   board.load_elf(path);               // or board.load_raw(bytes, 0x81800000)
//   sim::Result r = board.run();
//   EXPECT_EQ(r.verdict, sim::Verdict::KernelEntered);
//   EXPECT_EQ(board.serial(), "...");
//
// API summary:
//   Board(const Config&)
//   void load_elf(const std::string& path)        PT_LOAD segments at p_vaddr; entry e_entry
//   void load_elf(const std::vector<uint8_t>&)
//   void load_raw(const std::vector<uint8_t>&, uint32_t addr = LOAD_ADDR)   entry = addr
//   void load_raw_file(const std::string& path, uint32_t addr = LOAD_ADDR)
//   Result run()                                  once per Board
//   const std::string& serial()                   bytes sent on the UART, in order
//   const std::vector<UartFault>& uart_faults()
//   unsigned uart_polls()                         line status reads
//   const std::vector<CacheOp>& cache_ops()       with trace_cache
//   const std::vector<Mtc0>& mtc0s()              with trace_mtc0
//   const std::vector<Mfc0>& mfc0s()              with trace_mtc0
//   const std::vector<Ehb>& ehbs()                with trace_ehb
//   const std::vector<Sync>& syncs()              with trace_sync
//   const std::vector<StoreRange>& stores()       with trace_stores
//   const std::vector<Incoherence>& incoherences() with coherence
//   uint64_t coherence_lines_checked()            with coherence: lines fetched or checked at the entry
//   const std::vector<uint64_t>& serial_seqs()    with trace_serial: the seq of each serial byte
//   std::vector<uint8_t> read_mem(uint32_t vaddr, uint32_t len)
//   uint32_t read_word(uint32_t vaddr)            big-endian
//
// Verdicts: KernelEntered when execution reaches Config::kernel_entry after
// it was seen outside the loaded image (or the entry lies outside it, or
// Config::entry_anywhere is set, for a stop at a routine of the loader);
// Fault on a CPU exception or an unmapped access; BudgetUsed when
// Config::budget instructions ran. A branch to itself goes by where it lies:
// in the loader's code (the image where it was loaded, or its copy at
// LINK_ADDR, while unchanged) LoaderHalted, elsewhere the kernel's halt,
// KernelHalted if the entry was never seen. With run_kernel the run goes on
// after the entry, and Result::kernel tells how the kernel ended; a kernel
// that runs the loader's unchanged code at LINK_ADDR ends in a fault
// ("kernel ran into the loader at ADDR") before that code runs.
//
// Ordering: every traced event (cache op, mtc0, mfc0, ehb, sync, store,
// serial byte) takes the next
// number of one counter, `seq`, so traces of different kinds can be compared
// ("the sync comes after the last cache op and before the first BSS store").
//
// Cost: the instruction count is always kept (a block hook). The cache,
// mtc0 and sync traces, the coherence check and an entry Config hook only
// the instructions concerned, as their blocks first run; the store trace and
// the coherence check see every store. A whole boot of a 15 MB kernel
// (625 million instructions) takes about 5 s untraced or with the
// cache/mtc0/sync traces, 7 s with the store trace or the coherence check.
//
// Entry Config: Unicorn cannot set CP0 Config, so with Config::config set
// each executed `mfc0 rt, Config` has rt replaced by that value (K0 then
// following mtc0 writes) right after it runs; an mfc0 of Config in a delay
// slot is not covered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t LOAD_ADDR = 0x80060000;
constexpr uint32_t LINK_ADDR = 0x81800000;
constexpr uint32_t UART_PHYS = 0x18020000;
constexpr uint32_t LINE_SIZE = 32;
constexpr uint32_t MAX_RAM = 0x18000000;  // RAM ends below the SoC's registers

struct Config {
  std::array<uint32_t, 4> a{};         // a0..a3 at entry
  uint32_t status = 0x00400000;        // entry CP0 Status: BEV, kernel mode, interrupts off
  std::optional<uint32_t> config;      // entry CP0 Config; unset: the CPU model's own
  uint32_t ram_size = 32u << 20;       // bytes from physical 0, a multiple of 4 KiB up to MAX_RAM
  uint8_t ram_fill = 0;                // RAM outside the image holds this byte
  std::vector<unsigned> uart_busy;     // THRE reads clear for uart_busy[i] polls after byte i
  unsigned uart_busy_default = 0;      // after the bytes that uart_busy covers
  uint64_t budget = 4000000000ull;     // instructions
  bool trace_cache = false;
  bool trace_mtc0 = false;
  bool trace_ehb = false;
  bool trace_sync = false;
  bool trace_serial = false;
  bool trace_stores = false;
  bool coherence = false;
  bool run_kernel = false;             // after the kernel entry, run on until it halts
  uint32_t kernel_entry = LOAD_ADDR;
  bool entry_anywhere = false;         // the entry counts the first time it is reached
  uint32_t kernel_region_end = LINK_ADDR;  // coherence at entry: [kernel_entry, this)
  // The engine's translations are flushed once, when the run's thread has
  // taken this many page faults (board.cpp says why); 0 flushes at the
  // first look, -1 never. Tests only: the flush must change nothing.
  long flush_after_faults = 256;
  std::function<void(uint8_t)> on_serial;  // each UART byte as it is sent
  // Each executed block: its address and instruction count (profiles by PC range).
  std::function<void(uint32_t, uint32_t)> on_block;
};

enum class Verdict { KernelEntered, LoaderHalted, KernelHalted, Fault, BudgetUsed };
enum class KernelEnd { NotRun, Halted, Fault, BudgetUsed };

struct Handoff {
  std::array<uint32_t, 4> a{};
  uint32_t sp = 0;
  uint32_t ra = 0;
  uint32_t pc = 0;
};

struct Result {
  Verdict verdict = Verdict::Fault;  // how the loader's part ended
  KernelEnd kernel = KernelEnd::NotRun;  // with run_kernel, how the kernel's part ended
  std::string fault;                 // the reason, for a Fault verdict or kernel end
  uint32_t pc = 0;                   // where the run stopped
  uint64_t instructions = 0;         // blocks count whole as they start, the last one too
  bool beyond_ram = false;           // the fault: an access past the board's RAM, where more could be
  Handoff handoff;                   // at the kernel entry
};

struct CacheOp {
  uint8_t op;      // 0x15 Hit_Writeback_Inv_D, 0x10 Hit_Invalidate_I, ...
  uint32_t addr;   // effective address
  uint64_t seq;
};

struct Mtc0 {
  uint8_t reg, sel;
  uint32_t value;
  uint64_t seq;
  uint32_t pc;
};

// A read of a CP0 register (before it executes: the value is not known).
struct Mfc0 {
  uint8_t reg, sel;
  uint32_t pc;
  uint64_t seq;
};

// An execution hazard barrier.
struct Ehb {
  uint32_t pc;
  uint64_t seq;
};

struct Sync {
  uint32_t pc;
  uint64_t seq;
};

// A store that touches or overlaps a range opened since the last other
// traced event joins it; any other store opens a new range. So no range
// spans a cache op, mtc0, mfc0, ehb or sync (a serial byte does not split
// one), while ranges opened between two such events may interleave in seq.
struct StoreRange {
  uint32_t begin, end;  // virtual addresses, end exclusive
  uint64_t first_seq, last_seq;
  uint64_t count;       // stores that made it
  bool ascending;       // each store began where the range ended before it
  bool words;           // each store was one aligned 32-bit word
};

struct UartFault {
  enum Kind { StoreWhileBusy, OtherRegister, NotWord } kind;
  uint32_t offset;   // from the UART base
  unsigned size;     // access size in bytes
  bool write;
  uint32_t value;    // stored value, for writes
  size_t serial_pos; // bytes sent before it
};

// A 32-byte line whose last store is not followed by Hit_Writeback_Inv_D
// and then Hit_Invalidate_I, when an instruction is fetched from it through
// kseg0 or, for lines of the kernel region, when the kernel is entered. A
// fetch through kseg1 is uncached and reads memory, so it is not checked.
struct Incoherence {
  enum Kind { Fetch, KernelEntry } kind;
  uint32_t line;  // kseg0 address of the line
  uint32_t pc;    // the fetching block, or the kernel entry
};

const char* verdict_name(Verdict v);
const char* kernel_end_name(KernelEnd k);

class Board {
 public:
  explicit Board(const Config& cfg);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void load_elf(const std::string& path);
  void load_elf(const std::vector<uint8_t>& file);
  void load_raw(const std::vector<uint8_t>& bytes, uint32_t addr = LOAD_ADDR);
  void load_raw_file(const std::string& path, uint32_t addr = LOAD_ADDR);

  Result run();

  const std::string& serial() const;
  const std::vector<UartFault>& uart_faults() const;
  unsigned uart_polls() const;
  const std::vector<CacheOp>& cache_ops() const;
  const std::vector<Mtc0>& mtc0s() const;
  const std::vector<Mfc0>& mfc0s() const;
  const std::vector<Ehb>& ehbs() const;
  const std::vector<Sync>& syncs() const;
  const std::vector<StoreRange>& stores() const;
  const std::vector<Incoherence>& incoherences() const;
  uint64_t coherence_lines_checked() const;
  const std::vector<uint64_t>& serial_seqs() const;
  std::vector<uint8_t> read_mem(uint32_t vaddr, uint32_t len) const;
  uint32_t read_word(uint32_t vaddr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a whole file; throws std::runtime_error naming it on failure.
std::vector<uint8_t> read_file(const std::string& path);

// "24 MiB", "12 KiB" or "1000 bytes".
std::string ram_text(uint64_t bytes);

}  // namespace sim
