// vsim: boots an image on the simulated board. The serial stream goes to
// stdout as it comes; the verdict, the hand-off registers and any traces go
// to stderr; the exit status tells the verdict.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "cli/number_arg.h"
#include "sim/sim.h"

namespace {

// Callers see these numbers as the exit status, and the end of USAGE_TEXT lists them, so change
// both together.
enum Exit { ENTERED = 0, LOADER_HALTED = 1, FAULT = 2, BUDGET = 3, USAGE = 4 };

// The defaults quoted here are plain text, not derived from sim::Config or LOAD_ADDR, and must be
// kept in step with them by hand.
const char USAGE_TEXT[] =
    "usage: vsim [options] IMAGE\n"
    "Boots IMAGE (an ELF boot image, or raw with --raw) on the simulated board.\n"
    "Numbers are decimal or 0x hex; sizes also take a K or M suffix.\n"
    "  --raw             IMAGE is a raw binary\n"
    "  --at ADDR         load address of a raw image, word-aligned, in kseg0 or\n"
    "                    kseg1 (default 0x80060000)\n"
    "  --a0 .. --a3 V    boot arguments, 32 bits (default 0)\n"
    "  --status V        CP0 Status at entry (default 0x00400000)\n"
    "  --config V        CP0 Config at entry (default: the CPU model's)\n"
    "  --ram SIZE        RAM from physical 0, a multiple of 4K up to 384M (default 32M)\n"
    "  --fill BYTE       fill byte for RAM outside the image, 0 to 255 (default 0)\n"
    "  --busy N          UART busy polls after each byte (default 0)\n"
    "  --budget N        instruction budget, at least 1 (default 4000000000)\n"
    "  --entry ADDR      kernel entry (default 0x80060000)\n"
    "  --stop-at-entry   stop at the kernel entry instead of running the kernel\n"
    "  --trace-cache --trace-mtc0 --trace-sync --trace-stores --coherence\n"
    "                    record and print (to stderr) that trace or check\n"
    "  -h, --help        this text\n"
    "A kernel that runs the loader's unchanged code at 0x81800000 ends the run as\n"
    "a kernel fault. A halt is the loader's when its loop lies in the loader's\n"
    "image, the kernel's elsewhere.\n"
    "Exit status: 0 kernel entered (and halted, when run on), 1 loader halted,\n"
    "2 fault, 3 instruction budget used up, 4 usage or load error.\n";

// Must not return: number() reads its optional right after a refusal would have come here, and the
// value lambda in main would step past argv.
[[noreturn]] void usage(const std::string& why) {
  fprintf(stderr, "vsim: %s\n(vsim --help lists the options)\n", why.c_str());
  exit(USAGE);
}

// The value of `option`, read in full and within [lo, hi]; a refusal names
// both and says what the option takes.
uint64_t number(const std::string& option, const char* text, cli::Unit unit, uint64_t lo, uint64_t hi,
                const char* takes) {
  std::optional<uint64_t> v = cli::parse_number(text, unit);
  // The empty optional is tested first, so the range checks read only a parsed value.
  if (!v || *v < lo || *v > hi) usage(option + " takes " + takes + ", not '" + text + "'");
  return *v;
}

// The upper bound makes the cast lossless: 0x100000000 is refused instead of being cut to 0.
uint32_t word(const std::string& option, const char* text) {
  return uint32_t(number(option, text, cli::Unit::Count, 0, UINT32_MAX, "a 32-bit value"));
}

// Output is grouped by kind, not in the order of events; only the sync lines show their event
// number.
void print_traces(const sim::Board& b, const sim::Config& cfg) {
  if (cfg.trace_cache)
    for (const auto& c : b.cache_ops()) fprintf(stderr, "cache 0x%02x 0x%08x\n", c.op, c.addr);
  if (cfg.trace_mtc0)
    for (const auto& m : b.mtc0s()) fprintf(stderr, "mtc0 $%u,%u 0x%08x\n", m.reg, m.sel, m.value);
  if (cfg.trace_sync)
    for (const auto& s : b.syncs()) fprintf(stderr, "sync at 0x%08x (event %llu)\n", s.pc, (unsigned long long)s.seq);
  if (cfg.trace_stores)
    for (const auto& s : b.stores()) fprintf(stderr, "stores 0x%08x..0x%08x\n", s.begin, s.end);
  if (cfg.coherence)
    for (const auto& i : b.incoherences())
      fprintf(stderr, "incoherent line 0x%08x %s (pc 0x%08x)\n", i.line,
              i.kind == sim::Incoherence::Fetch ? "fetched" : "at kernel entry", i.pc);
  // UART faults need no option: they are printed after every run that returns.
  for (const auto& f : b.uart_faults())
    fprintf(stderr, "uart fault: %s, %u-byte %s at +0x%02x after %zu bytes\n",
            f.kind == sim::UartFault::StoreWhileBusy ? "store while busy"
            : f.kind == sim::UartFault::OtherRegister ? "other register" : "not a word access",
            f.size, f.write ? "store" : "load", f.offset, f.serial_pos);
}

// The loader ran out of RAM: boot again on the largest board, to the kernel
// entry, and name the RAM that its stores reach.
void print_ram_needed(const sim::Config& cfg, bool raw, uint32_t at, const char* image) {
  // Only what shapes the loader's run is copied. run_kernel stays false, so the store trace ends
  // at the kernel entry and holds no kernel stores, and on_serial stays unset, so the second boot
  // does not repeat the serial stream on stdout.
  sim::Config big;
  big.a = cfg.a;
  big.status = cfg.status;
  big.config = cfg.config;
  big.ram_fill = cfg.ram_fill;
  big.budget = cfg.budget;
  big.kernel_entry = cfg.kernel_entry;
  big.ram_size = sim::MAX_RAM;
  big.trace_stores = true;
  sim::Board board(big);
  if (raw) board.load_raw_file(image, at);
  else board.load_elf(image);
  // Without a kernel entry the stores show only part of what the loader needs, so no figure is
  // printed.
  if (board.run().verdict != sim::Verdict::KernelEntered) return;
  uint64_t top = 0;
  // The remainder strips the kseg0 or kseg1 base: an end of 0x81800004 gives 0x01800004. Working
  // on end - 1, the last byte, keeps an end exactly on a segment boundary from becoming 0.
  for (const sim::StoreRange& s : board.stores()) top = std::max<uint64_t>(top, (s.end - 1) % 0x20000000 + 1);
  // Rounds up to the 4 KiB step that --ram insists on: 0x01800004 becomes 0x01801000, printed as
  // 24580K.
  top = (top + 0xfff) / 0x1000 * 0x1000;
  fprintf(stderr, "vsim: this boot needs %s of RAM (--ram %lluK), the board has %s\n", sim::ram_text(top).c_str(),
          (unsigned long long)(top >> 10), sim::ram_text(cfg.ram_size).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  sim::Config cfg;
  // Config leaves this off by default; here the kernel runs on unless --stop-at-entry clears it.
  cfg.run_kernel = true;
  bool raw = false;
  uint32_t at = sim::LOAD_ADDR;
  const char* image = nullptr;

  // Needed because at already holds a valid default, so its value cannot tell whether --at was
  // given.
  bool at_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string o = argv[i];
    // Takes the next argument and advances the loop's own i, so the loop does not see it as an
    // option. Each call consumes one argument; a branch that also quotes the text in a message
    // keeps it in a variable.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value for " + o);
      return argv[++i];
    };
    // Acts as soon as it is met: arguments after it are not looked at, while a bad one before it
    // has already ended the program.
    if (o == "--help" || o == "-h") {
      fputs(USAGE_TEXT, stdout);
      return 0;
    }
    else if (o == "--raw") raw = true;
    else if (o == "--at") {
      const char* text = value();
      at = word(o, text);
      at_given = true;
      // kseg0 and kseg1 together span 0x80000000 up to, but not including, 0xc0000000. 0x81800002
      // fails on alignment, 0x00060000 on range.
      if (at % 4 != 0 || at < 0x80000000u || at >= 0xc0000000u)
        usage(o + " takes a word-aligned address in kseg0 or kseg1, not '" + text + "'");
    }
    else if (o.size() == 4 && o.compare(0, 3, "--a") == 0 && o[3] >= '0' && o[3] <= '3') cfg.a[o[3] - '0'] = word(o, value());
    else if (o == "--status") cfg.status = word(o, value());
    else if (o == "--config") cfg.config = word(o, value());
    else if (o == "--ram") {
      const char* text = value();
      // The limit of 384M fits in 32 bits, so the cast loses nothing. A size in range can still be
      // off the 4K step, as 5K is, hence the second check.
      cfg.ram_size = uint32_t(number(o, text, cli::Unit::Size, 1, sim::MAX_RAM, "a multiple of 4K up to 384M"));
      if (cfg.ram_size % 0x1000 != 0) usage(o + " takes a multiple of 4K up to 384M, not '" + text + "'");
    }
    else if (o == "--fill") cfg.ram_fill = uint8_t(number(o, value(), cli::Unit::Count, 0, 255, "a byte from 0 to 255"));
    else if (o == "--busy") cfg.uart_busy_default = unsigned(number(o, value(), cli::Unit::Count, 0, UINT32_MAX, "a count of polls from 0 to 4294967295"));
    else if (o == "--budget") cfg.budget = number(o, value(), cli::Unit::Count, 1, UINT64_MAX, "a count of instructions of at least 1");
    else if (o == "--entry") cfg.kernel_entry = word(o, value());
    else if (o == "--stop-at-entry") cfg.run_kernel = false;
    else if (o == "--trace-cache") cfg.trace_cache = true;
    else if (o == "--trace-mtc0") cfg.trace_mtc0 = true;
    else if (o == "--trace-sync") cfg.trace_sync = true;
    else if (o == "--trace-stores") cfg.trace_stores = true;
    else if (o == "--coherence") cfg.coherence = true;
    else if (!o.empty() && o[0] == '-') usage(("unknown option " + o).c_str());
    else if (image) usage("one image only");
    else image = argv[i];
  }
  if (!image) usage("no image given");
  // Checked after the loop so that --raw and --at may come in either order.
  if (at_given && !raw) usage("--at goes with --raw only: an ELF image says where it loads");

  // Flushing after each byte shows the output while the board still runs, even through a pipe. It
  // has to be set before the Board is built from cfg.
  cfg.on_serial = [](uint8_t c) {
    fputc(c, stdout);
    fflush(stdout);
  };

  try {
    sim::Board board(cfg);
    if (raw) board.load_raw_file(image, at);
    else board.load_elf(image);
    // The clock starts after loading, so the speed printed below covers the run alone.
    auto t0 = std::chrono::steady_clock::now();
    sim::Result r = board.run();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fflush(stdout);

    print_traces(board, cfg);
    // The count shows how much was looked at: "0 lines checked, none stale" would say nothing
    // about the image.
    if (cfg.coherence && board.incoherences().empty())
      fprintf(stderr, "coherence: %llu lines checked, none stale\n", (unsigned long long)board.coherence_lines_checked());
    fprintf(stderr, "vsim: %s", sim::verdict_name(r.verdict));
    if (r.verdict == sim::Verdict::KernelEntered) {
      const sim::Handoff& h = r.handoff;
      fprintf(stderr, " at 0x%08x: a0=0x%08x a1=0x%08x a2=0x%08x a3=0x%08x sp=0x%08x", h.pc, h.a[0], h.a[1], h.a[2],
              h.a[3], h.sp);
      // NotRun means the run stopped at the entry. Otherwise the verdict stays KernelEntered even
      // if the kernel faulted later, and this part tells how it ended.
      if (r.kernel != sim::KernelEnd::NotRun) fprintf(stderr, "; then %s", sim::kernel_end_name(r.kernel));
    }
    fprintf(stderr, " at pc 0x%08x", r.pc);
    // Holds the reason for a loader fault or a kernel fault alike.
    if (!r.fault.empty()) fprintf(stderr, ": %s", r.fault.c_str());
    fprintf(stderr, "\nvsim: %llu instructions in %.2f s (%.0f M/s)\n", (unsigned long long)r.instructions, secs,
            secs > 0 ? r.instructions / secs / 1e6 : 0.0);
    // A kernel's fault past RAM has the verdict KernelEntered and is left out, since the second
    // boot measures only the loader.
    if (r.beyond_ram && r.verdict == sim::Verdict::Fault) print_ram_needed(cfg, raw, at, image);

    switch (r.verdict) {
      case sim::Verdict::KernelEntered:
        // A kernel that faults or uses up the budget exits with the same 2 or 3 as a loader that
        // does; only the stderr text tells the two apart.
        return r.kernel == sim::KernelEnd::Fault ? FAULT : r.kernel == sim::KernelEnd::BudgetUsed ? BUDGET : ENTERED;
      case sim::Verdict::LoaderHalted: return LOADER_HALTED;
      // Counts as success although the entry was never seen, because the halt lies outside the
      // loader's code.
      case sim::Verdict::KernelHalted: return ENTERED;
      case sim::Verdict::Fault: return FAULT;
      case sim::Verdict::BudgetUsed: return BUDGET;
    }
  } catch (const std::exception& e) {
    // Errors thrown while building the board or loading the image end here, with the same status
    // as a bad command line.
    fprintf(stderr, "vsim: %s\n", e.what());
    return USAGE;
  }
  // Reached only if the verdict is none of the enumerators above.
  return FAULT;
}
