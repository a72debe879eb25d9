// The board on Unicorn 2.0.1. What shapes this file:
// - The CPU model is chosen before the first memory map, or Unicorn keeps
//   its default core.
// - Unicorn maps kseg0 and kseg1 onto physical addresses itself, so RAM is
//   mapped at 0 and the UART at its physical address.
// - A guest exception stops the emulation instead of running a handler: the
//   interrupt hook turns it into a Fault verdict.
// - Stopping between a branch and its delay slot and resuming can skip the
//   branch target, so a verdict ends the run; the one stop that is resumed
//   is the block-start restart below.
// - `cache` is a no-op and uc_reg_read reads no CP0 register but Status,
//   Config3 and UserLocal, so cache operations, mtc0 and sync are seen by
//   code hooks on their sites, added when their block first runs and only
//   when one of those traces is asked.
// - Nothing can set Config before the run, so an entry Config is made
//   visible by rewriting the target register of each `mfc0 rt, Config`
//   right after it executes (not when the mfc0 sits in a delay slot).
// - A code hook added after its block was translated is not seen by that
//   translation: the run stops at the block, drops it (uc_ctl_remove_cache)
//   and starts again there. That stop comes from the block hook, before
//   the block's first instruction, and keeps a pending branch (tested with
//   a delay slot that begins a page).
// - Instructions are counted by a block hook (block size / 4), which costs
//   little; the kernel entry is a code hook on one address.
// - Unicorn 2.0.1 sets up its 1 GiB translation buffer with the region
//   counter still at 0, so the first time the buffer fills it takes region 0
//   again and zeroes it, under blocks still chained to each other and still
//   in its lookup tables: the next chaining writes through a zeroed block
//   and the process dies (SIGSEGV in tb_set_jmp_target). A flush of the
//   translations sets the counter right; a full buffer is then flushed the
//   engine's proper way. Code that keeps rewriting itself fills it, in no
//   less than about 10 s of CPU here (a loop that rewrites its own store:
//   6 million instructions). The flush zeroes all 1 GiB, which costs 0.9 s
//   and makes it resident, so it is not done for every board, only once the
//   run's thread has taken Config::flush_after_faults (256) page faults:
//   the buffer fills by faulting in fresh pages, at most 2 MiB a fault, and
//   a plain boot takes a few dozen. It is looked at every FLUSH_CHECK
//   instructions, over which a translation can add no more than some tens
//   of MiB. A block-start restart, like the one for code hooks, flushes and
//   goes on.
#include <unicorn/unicorn.h>

#include <sys/stat.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "sim/coherence.h"
#include "sim/elf_load.h"
#include "sim/sim.h"
#include "sim/uart.h"

namespace sim {

namespace {

constexpr uint32_t UART_WINDOW = 0x1000;
constexpr uint8_t CP0_CONFIG = 16;
constexpr uint32_t CONFIG_K0_MASK = 7;  // the only Config bits a 24K lets software write

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool is_cache(uint32_t insn) { return insn >> 26 == 0x2f; }
bool is_mtc0(uint32_t insn) { return (insn & 0xffe007f8u) == 0x40800000u; }
bool is_mfc0(uint32_t insn) { return (insn & 0xffe007f8u) == 0x40000000u; }
bool is_sync(uint32_t insn) { return (insn & 0xfffff83fu) == 0x0000000fu; }
bool is_ehb(uint32_t insn) { return insn == 0x000000c0u; }  // sll $0, $0, 3
bool is_kseg1(uint32_t vaddr) { return (vaddr & 0xe0000000u) == 0xa0000000u; }
bool is_config(uint32_t insn) { return ((insn >> 11) & 31) == CP0_CONFIG && (insn & 7) == 0; }

// A branch to itself: b . / beq r, r, . / j .
bool is_self_branch(uint32_t insn, uint32_t pc) {
  uint32_t op = insn >> 26;
  if (op == 0x04 && (insn & 0xffff) == 0xffff && ((insn >> 21) & 31) == ((insn >> 16) & 31)) return true;
  if (op == 0x01 && (insn & 0x001fffff) == 0x0001ffff && ((insn >> 21) & 31) == 0) return true;  // bgez $0, .
  if (op == 0x02 && (insn & 0x03ffffff) == ((pc >> 2) & 0x03ffffff) && ((pc + 4) & 0xf0000000) == (pc & 0xf0000000))
    return true;
  return false;
}

const char* exception_name(uint32_t intno) {
  // QEMU's MIPS exception numbers, as Unicorn passes them to the hook.
  switch (intno) {
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data";
    default: return "exception";
  }
}

std::string hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

constexpr uint32_t RAM_STEP = 0x1000;

constexpr uint64_t FLUSH_CHECK = 0x4000;   // instructions

long thread_page_faults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

uint64_t round_up(uint64_t v, uint64_t step) { return (v + step - 1) / step * step; }

}  // namespace

std::string ram_text(uint64_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::KernelEntered: return "kernel entered";
    case Verdict::LoaderHalted: return "loader halted";
    case Verdict::KernelHalted: return "kernel halted";
    case Verdict::Fault: return "fault";
    case Verdict::BudgetUsed: return "instruction budget used up";
  }
  return "?";
}

const char* kernel_end_name(KernelEnd k) {
  switch (k) {
    case KernelEnd::NotRun: return "not run";
    case KernelEnd::Halted: return "kernel halted";
    case KernelEnd::Fault: return "kernel fault";
    case KernelEnd::BudgetUsed: return "instruction budget used up in the kernel";
  }
  return "?";
}

struct Board::Impl {
  enum class Stop { None, Halt, Budget, Fault, Entry, Restart };
  static constexpr size_t SCAN_CACHE_SIZE = 1 << 16;

  Config cfg;
  uc_engine* uc = nullptr;
  std::vector<uint8_t> ram;
  Uart uart;
  Coherence coherence;

  bool loaded = false;
  bool ran = false;
  uint32_t entry = 0;
  uint32_t image_lo = 0, image_hi = 0;  // physical range of the loaded image
  std::vector<uint8_t> image;           // its bytes as loaded: the loader's code

  uint64_t count = 0;
  uint64_t seq = 0;
  uint32_t last_block = 1;
  bool left_image = false;
  bool entered = false;
  Handoff handoff;

  Stop stop = Stop::None;
  bool halt_in_loader = false;
  bool beyond_ram = false;
  std::string fault;
  uint32_t stop_pc = 0;

  // Instruction sites hooked on first execution (scan_block).
  bool scan = false;
  std::vector<uint64_t> scan_cache;                  // block address and first word, direct-mapped
  std::unordered_map<uint32_t, uint32_t> scanned;    // block address -> first word when scanned
  std::unordered_set<uint32_t> hooked;
  uint32_t restart_at = 0, flush_end = 0;
  bool flush_all = false;        // the restart flushes every translation
  bool flushed = false;          // once per run
  uint64_t next_flush_check = FLUSH_CHECK;
  long faults_at_start = 0;

  // Entry Config made visible through mfc0 (see the top of the file).
  uint32_t config_shadow = 0;
  int config_rt = -1;
  uint32_t config_after = 0;

  std::vector<CacheOp> cache_ops;
  std::vector<Mtc0> mtc0s;
  std::vector<Mfc0> mfc0s;
  std::vector<Ehb> ehbs;
  std::vector<Sync> syncs;
  std::vector<uint64_t> serial_seqs;
  std::vector<StoreRange> stores;
  std::map<uint32_t, size_t> open_stores;  // begin -> index in stores, since the last other event
  std::vector<Incoherence> incoherences;

  explicit Impl(const Config& c)
      : cfg(c), ram(c.ram_size, c.ram_fill), uart(c.uart_busy, c.uart_busy_default, c.on_serial),
        coherence(c.ram_size) {}

  ~Impl() {
    if (uc) uc_close(uc);
  }

  static uint32_t phys(uint32_t vaddr) {
    return vaddr >= 0x80000000u && vaddr < 0xc0000000u ? vaddr & 0x1fffffffu : vaddr;
  }

  uint32_t fetch_word(uint32_t vaddr) const {
    uint32_t p = phys(vaddr);
    return uint64_t(p) + 4 <= ram.size() ? be32(&ram[p]) : 0;
  }

  uint32_t reg(int n) {
    uint32_t v = 0;
    uc_reg_read(uc, UC_MIPS_REG_0 + n, &v);
    return v;
  }

  uint32_t pc() {
    uint32_t v = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &v);
    return v;
  }

  void halt_run(Stop why, uint32_t at, std::string reason = {}) {
    if (stop != Stop::None) return;
    stop = why;
    stop_pc = at;
    fault = std::move(reason);
    uc_emu_stop(uc);
  }

  void put(uint32_t vaddr, const uint8_t* bytes, size_t n) {
    if (loaded) throw std::runtime_error("an image is already loaded");
    if (vaddr < 0x80000000u || vaddr >= 0xc0000000u)
      throw std::runtime_error("load address " + hex(vaddr) + " is not in kseg0 or kseg1");
    uint32_t p = phys(vaddr);
    if (uint64_t(p) + n > ram.size())
      throw std::runtime_error("the image at " + hex(vaddr) + " (" + std::to_string(n) + " bytes) needs " +
                               ram_text(round_up(uint64_t(p) + n, RAM_STEP)) + " of RAM, the board has " +
                               ram_text(ram.size()));
    std::memcpy(&ram[p], bytes, n);
  }

  void mark_loaded(uint32_t first, uint32_t lo, uint32_t hi) {
    if (hi <= lo) throw std::runtime_error("the image is empty");
    loaded = true;
    entry = first;
    image_lo = lo;
    image_hi = hi;
    image.assign(ram.begin() + lo, ram.begin() + hi);
  }

  // Whether the block at p (physical, size bytes) holds the loaded image's
  // bytes where the image was loaded at `base`. Only the part of the block
  // inside that copy counts; all of it must be unchanged.
  bool holds_image(uint32_t p, uint32_t size, uint32_t base) const {
    uint64_t begin = std::max<uint64_t>(p, base);
    uint64_t end = std::min<uint64_t>(uint64_t(p) + size, uint64_t(base) + image.size());
    if (begin >= end || end > ram.size()) return false;
    return std::memcmp(&ram[begin], &image[begin - base], end - begin) == 0;
  }

  // The loader's code: the image where it was loaded, or the copy of itself
  // that the loader makes at its link address, as long as it is unchanged.
  bool is_loader_code(uint32_t p, uint32_t size) const {
    return holds_image(p, size, image_lo) || holds_image(p, size, phys(LINK_ADDR));
  }

  // ---- hooks ----

  static void on_block(uc_engine*, uint64_t addr, uint32_t size, void* user) {
    auto* b = static_cast<Impl*>(user);
    uint32_t a = uint32_t(addr);
    if (!b->flushed && b->cfg.flush_after_faults >= 0 && b->count >= b->next_flush_check) {
      b->next_flush_check = b->count + FLUSH_CHECK;
      if (thread_page_faults() - b->faults_at_start >= b->cfg.flush_after_faults) {
        b->flushed = b->flush_all = true;
        b->restart_at = a;
        b->halt_run(Stop::Restart, a);
        return;
      }
    }
    if (b->scan && b->scan_block(a, size)) return;
    b->count += size / 4;
    if (b->cfg.on_block) b->cfg.on_block(a, size / 4);
    uint32_t p = phys(a);
    if (!b->left_image && (p < b->image_lo || p >= b->image_hi)) b->left_image = true;
    // After the hand-off, the loader's code at its link address is not the
    // kernel's to run: a kernel that gets there would only boot again.
    if (b->entered && b->holds_image(p, size, phys(LINK_ADDR))) {
      b->halt_run(Stop::Fault, a, "kernel ran into the loader at " + hex(a));
      return;
    }
    if (b->cfg.coherence && !is_kseg1(a))
      for (uint32_t line : b->coherence.fetch(p, size))
        b->incoherences.push_back(Incoherence{Incoherence::Fetch, line | (a & 0xe0000000u), a});
    if (a == b->last_block && is_self_branch(b->fetch_word(a), a)) {
      b->halt_in_loader = b->is_loader_code(p, size);
      b->halt_run(Stop::Halt, a);
    }
    b->last_block = a;
    if (b->count >= b->cfg.budget) b->halt_run(Stop::Budget, a);
  }

  static void on_entry(uc_engine*, uint64_t addr, uint32_t, void* user) {
    auto* b = static_cast<Impl*>(user);
    uint32_t p = phys(uint32_t(addr));
    bool outside = p < b->image_lo || p >= b->image_hi;
    if (b->entered || !(b->left_image || outside || b->cfg.entry_anywhere)) return;
    b->entered = true;
    for (int i = 0; i < 4; ++i) b->handoff.a[i] = b->reg(4 + i);
    b->handoff.sp = b->reg(29);
    b->handoff.ra = b->reg(31);
    b->handoff.pc = uint32_t(addr);
    if (b->cfg.coherence && b->cfg.kernel_region_end > b->cfg.kernel_entry)
      for (uint32_t line : b->coherence.stale_lines(phys(b->cfg.kernel_entry), phys(b->cfg.kernel_region_end)))
        b->incoherences.push_back(Incoherence{Incoherence::KernelEntry, line | 0x80000000u, uint32_t(addr)});
    if (!b->cfg.run_kernel) b->halt_run(Stop::Entry, uint32_t(addr));
  }

  // The seq of a traced event other than a store; it closes the open store
  // ranges, so no range spans it.
  uint64_t event_seq() {
    open_stores.clear();
    return seq++;
  }

  // Runs before each hooked instruction site (see scan_block).
  static void on_insn(uc_engine*, uint64_t addr, uint32_t, void* user) {
    auto* b = static_cast<Impl*>(user);
    uint32_t a = uint32_t(addr);
    if (b->config_rt >= 0 && a == b->config_after) {
      uint32_t v = b->config_shadow;
      if (b->config_rt != 0) uc_reg_write(b->uc, UC_MIPS_REG_0 + b->config_rt, &v);
      b->config_rt = -1;
    }
    uint32_t insn = b->fetch_word(a);
    if (is_cache(insn)) {
      uint8_t cop = (insn >> 16) & 31;
      uint32_t ea = b->reg((insn >> 21) & 31) + uint32_t(int32_t(int16_t(insn & 0xffff)));
      if (b->cfg.trace_cache) b->cache_ops.push_back(CacheOp{cop, ea, b->event_seq()});
      if (b->cfg.coherence) b->coherence.cache_op(cop, phys(ea));
    } else if (is_mtc0(insn)) {
      uint32_t value = b->reg((insn >> 16) & 31);
      if (b->cfg.trace_mtc0)
        b->mtc0s.push_back(Mtc0{uint8_t((insn >> 11) & 31), uint8_t(insn & 7), value, b->event_seq(), a});
      if (b->cfg.config && is_config(insn))
        b->config_shadow = (b->config_shadow & ~CONFIG_K0_MASK) | (value & CONFIG_K0_MASK);
    } else if (is_sync(insn)) {
      if (b->cfg.trace_sync) b->syncs.push_back(Sync{a, b->event_seq()});
    } else if (is_ehb(insn)) {
      if (b->cfg.trace_ehb) b->ehbs.push_back(Ehb{a, b->event_seq()});
    } else if (is_mfc0(insn)) {
      if (b->cfg.trace_mtc0) b->mfc0s.push_back(Mfc0{uint8_t((insn >> 11) & 31), uint8_t(insn & 7), a, b->event_seq()});
      if (b->cfg.config && is_config(insn)) {
        b->config_rt = (insn >> 16) & 31;
        b->config_after = a + 4;
      }
    }
  }

  bool wanted(uint32_t insn) const {
    if (is_cache(insn)) return cfg.trace_cache || cfg.coherence;
    if (is_mtc0(insn)) return cfg.trace_mtc0 || (cfg.config && is_config(insn));
    if (is_sync(insn)) return cfg.trace_sync;
    if (is_ehb(insn)) return cfg.trace_ehb;
    return is_mfc0(insn) && (cfg.trace_mtc0 || (cfg.config && is_config(insn)));
  }

  bool add_site(uint32_t pc) {
    if (!hooked.insert(pc).second) return false;
    hook_code(on_insn, pc, pc);
    return true;
  }

  // Instruction sites are hooked when their block first runs: a hook on
  // every instruction would slow every run that asks for a trace by half.
  // A block that needed new hooks was translated without them, so the run
  // stops before the block executes, drops its translation and starts
  // again at the block. Returns true when it stopped.
  bool scan_block(uint32_t a, uint32_t size) {
    uint32_t first = fetch_word(a);
    uint64_t key = uint64_t(a) << 32 | first;
    uint64_t& slot = scan_cache[(a >> 2) & (SCAN_CACHE_SIZE - 1)];
    if (slot == key) return false;
    slot = key;
    auto it = scanned.find(a);
    if (it != scanned.end() && it->second == first) return false;  // same code as when scanned
    scanned[a] = first;
    bool added = false;
    for (uint32_t pc = a; pc < a + size; pc += 4) {
      uint32_t insn = fetch_word(pc);
      if (!wanted(insn)) continue;
      added |= add_site(pc);
      if (is_mfc0(insn)) added |= add_site(pc + 4);  // where its result is replaced
    }
    if (!added) return false;
    // The stop comes before the block's first instruction, and a pending
    // branch survives it: even a block that is the delay slot of a branch
    // ending the page before resumes correctly (tested).
    restart_at = a;
    flush_end = a + size + 4;
    halt_run(Stop::Restart, a);
    return true;
  }

  static void on_store(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* user) {
    auto* b = static_cast<Impl*>(user);
    uint32_t a = uint32_t(addr);
    uint32_t p = phys(a);
    if (uint64_t(p) + size > b->ram.size()) return;  // the UART, or an unmapped store about to fault
    if (b->cfg.coherence) b->coherence.store(p, size);
    if (b->cfg.trace_stores) {
      uint64_t s = b->seq++;
      // Ranges opened since the last other traced event stay open, so that
      // a decoder writing its output between workspace and stack stores
      // still makes only a handful of ranges.
      auto it = b->open_stores.upper_bound(a + uint32_t(size));
      if (it != b->open_stores.begin()) {
        --it;  // the open range with the highest begin at or below the store's end
        StoreRange& r = b->stores[it->second];
        if (a <= r.end) {  // touches or overlaps it
          r.ascending = r.ascending && a == r.end;
          r.words = r.words && size == 4 && a % 4 == 0;
          ++r.count;
          r.end = std::max(r.end, a + uint32_t(size));
          r.last_seq = s;
          if (a < r.begin) {
            r.begin = a;
            size_t index = it->second;
            b->open_stores.erase(it);
            b->open_stores[a] = index;
          }
          return;
        }
      }
      b->open_stores[a] = b->stores.size();
      b->stores.push_back(StoreRange{a, a + uint32_t(size), s, s, 1, true, size == 4 && a % 4 == 0});
    }
  }

  static bool on_unmapped(uc_engine* uc, uc_mem_type type, uint64_t addr, int size, int64_t, void* user) {
    auto* b = static_cast<Impl*>(user);
    const char* what = type == UC_MEM_FETCH_UNMAPPED ? "fetch" : type == UC_MEM_WRITE_UNMAPPED ? "store" : "load";
    uint32_t at = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &at);
    std::string reason = std::string("unmapped ") + what + " of " + std::to_string(size) + " bytes at " + hex(uint32_t(addr));
    uint32_t p = phys(uint32_t(addr));
    if (p >= b->ram.size() && p < MAX_RAM) {
      b->beyond_ram = true;
      reason += ", beyond the board's " + ram_text(b->ram.size()) + " of RAM";
    }
    b->halt_run(Stop::Fault, at, reason);
    return false;
  }

  static void on_exception(uc_engine*, uint32_t intno, void* user) {
    auto* b = static_cast<Impl*>(user);
    // The PC is not readable here; the exception lies in the last block.
    uint32_t at = b->last_block;
    b->halt_run(Stop::Fault, at, std::string(exception_name(intno)) + " (exception " + std::to_string(intno) +
                                     ") in the block at " + hex(at));
  }

  static uint64_t on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    return static_cast<Impl*>(user)->uart.read(uint32_t(offset), size);
  }

  static void on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto* b = static_cast<Impl*>(user);
    const size_t sent = b->uart.serial().size();
    b->uart.write(uint32_t(offset), size, uint32_t(value));
    // Not an event_seq: a byte sent does not split the store ranges.
    if (b->cfg.trace_serial && b->uart.serial().size() > sent) b->serial_seqs.push_back(b->seq++);
  }

  // ---- setup ----

  void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
  }

  void hook_code(uc_cb_hookcode_t cb, uint64_t begin, uint64_t end) {
    uc_hook h;
    check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(cb), this, begin, end), "code hook");
  }

  void open() {
    if (cfg.ram_size == 0 || cfg.ram_size % RAM_STEP != 0 || cfg.ram_size > MAX_RAM)
      throw std::runtime_error("RAM size must be a non-zero multiple of 4 KiB, at most 384 MiB");
    check(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc), "uc_open");
    check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KF), "CPU model");
    check(uc_mem_map_ptr(uc, 0, ram.size(), UC_PROT_ALL, ram.data()), "RAM map");
    check(uc_mmio_map(uc, UART_PHYS, UART_WINDOW, on_uart_read, this, on_uart_write, this), "UART map");
    faults_at_start = thread_page_faults();

    uc_hook h;
    check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0), "block hook");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1, 0), "unmapped hook");
    check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this, 1, 0), "exception hook");
    hook_code(on_entry, cfg.kernel_entry, cfg.kernel_entry);
    scan = cfg.trace_cache || cfg.trace_mtc0 || cfg.trace_ehb || cfg.trace_sync || cfg.coherence || cfg.config;
    if (scan) scan_cache.assign(SCAN_CACHE_SIZE, ~0ull);
    if (cfg.config) config_shadow = *cfg.config;
    if (cfg.trace_stores || cfg.coherence)
      check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_store), this, 1, 0), "store hook");
  }

  Result finish(uc_err err) {
    Result r;
    r.instructions = count;
    r.handoff = handoff;
    r.beyond_ram = beyond_ram;
    r.pc = stop != Stop::None ? stop_pc : pc();
    Stop why = stop;
    if (why == Stop::None) {
      why = Stop::Fault;
      fault = err != UC_ERR_OK ? std::string(uc_strerror(err)) + " near pc " + hex(r.pc)
                               : "emulation ended at pc " + hex(r.pc);
    } else if (why == Stop::Fault && err != UC_ERR_OK && fault.empty()) {
      fault = uc_strerror(err);
    }
    r.fault = why == Stop::Fault ? fault : std::string();
    // A halt is the loader's or the kernel's by where its loop lies, not by
    // whether the entry was seen: an --entry the kernel never passes must
    // not turn the kernel's halt into the loader's.
    if (why == Stop::Halt) {
      if (halt_in_loader) {
        r.verdict = Verdict::LoaderHalted;
        return r;
      }
      if (!entered) {
        r.verdict = Verdict::KernelHalted;
        return r;
      }
    }
    if (!entered) {
      r.verdict = why == Stop::Budget ? Verdict::BudgetUsed : Verdict::Fault;
      return r;
    }
    r.verdict = Verdict::KernelEntered;
    r.kernel = why == Stop::Halt ? KernelEnd::Halted
             : why == Stop::Budget ? KernelEnd::BudgetUsed
             : why == Stop::Fault ? KernelEnd::Fault
             : KernelEnd::NotRun;
    return r;
  }

  Result run() {
    if (!loaded) throw std::runtime_error("no image loaded");
    if (ran) throw std::runtime_error("a board runs once");
    ran = true;
    open();
    for (int i = 0; i < 4; ++i) uc_reg_write(uc, UC_MIPS_REG_A0 + i, &cfg.a[i]);
    uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &cfg.status);
    // The end address is odd, so no instruction ends the run by reaching it.
    uint32_t begin = entry;
    uc_err err;
    for (;;) {
      err = uc_emu_start(uc, begin, 1, 0, 0);
      if (stop != Stop::Restart) break;
      if (flush_all)
        check(uc_ctl_flush_tlb(uc), "translation flush");  // despite its name (see the top of the file)
      else
        check(uc_ctl_remove_cache(uc, restart_at, flush_end), "translation drop");
      flush_all = false;
      stop = Stop::None;
      begin = restart_at;
    }
    return finish(err);
  }
};

Board::Board(const Config& cfg) : impl_(std::make_unique<Impl>(cfg)) {}
Board::~Board() = default;

void Board::load_elf(const std::string& path) { load_elf(read_file(path)); }

void Board::load_elf(const std::vector<uint8_t>& file) {
  ElfImage elf = parse_elf(file);
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const ElfSegment& s : elf.segments) {
    std::vector<uint8_t> bytes(file.begin() + s.offset, file.begin() + s.offset + s.filesz);
    bytes.resize(s.memsz, 0);
    impl_->put(s.vaddr, bytes.data(), bytes.size());
    uint32_t p = Impl::phys(s.vaddr);
    lo = std::min(lo, p);
    hi = std::max(hi, p + s.memsz);
  }
  impl_->mark_loaded(elf.entry, lo, hi);
}

void Board::load_raw(const std::vector<uint8_t>& bytes, uint32_t addr) {
  impl_->put(addr, bytes.data(), bytes.size());
  uint32_t p = Impl::phys(addr);
  impl_->mark_loaded(addr, p, p + uint32_t(bytes.size()));
}

void Board::load_raw_file(const std::string& path, uint32_t addr) { load_raw(read_file(path), addr); }

Result Board::run() { return impl_->run(); }

const std::string& Board::serial() const { return impl_->uart.serial(); }
const std::vector<UartFault>& Board::uart_faults() const { return impl_->uart.faults(); }
unsigned Board::uart_polls() const { return impl_->uart.polls(); }
const std::vector<CacheOp>& Board::cache_ops() const { return impl_->cache_ops; }
const std::vector<Mtc0>& Board::mtc0s() const { return impl_->mtc0s; }
const std::vector<Mfc0>& Board::mfc0s() const { return impl_->mfc0s; }
const std::vector<Ehb>& Board::ehbs() const { return impl_->ehbs; }
const std::vector<Sync>& Board::syncs() const { return impl_->syncs; }
const std::vector<uint64_t>& Board::serial_seqs() const { return impl_->serial_seqs; }
const std::vector<StoreRange>& Board::stores() const { return impl_->stores; }
const std::vector<Incoherence>& Board::incoherences() const { return impl_->incoherences; }
uint64_t Board::coherence_lines_checked() const { return impl_->coherence.lines_checked(); }

std::vector<uint8_t> Board::read_mem(uint32_t vaddr, uint32_t len) const {
  uint32_t p = Impl::phys(vaddr);
  if (uint64_t(p) + len > impl_->ram.size())
    throw std::runtime_error("read of " + std::to_string(len) + " bytes at " + hex(vaddr) + " is outside RAM");
  return std::vector<uint8_t>(impl_->ram.begin() + p, impl_->ram.begin() + p + len);
}

uint32_t Board::read_word(uint32_t vaddr) const {
  std::vector<uint8_t> w = read_mem(vaddr, 4);
  return be32(w.data());
}

std::vector<uint8_t> read_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + " is a directory, not an image");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace sim
