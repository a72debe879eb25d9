// boot_bench: the cost of one whole boot in the simulator, and what the
// decoder's build flags change in it. It prints figures and never judges
// them; it fails only when it cannot run.
//
//   boot_bench --kernel K --payload P --work DIR
//              --loader LIBBOOT LIBCONSOLE LDS --decoder-flags FLAGS --bare ELF BIN
//              --tools LD OBJCOPY NM SIZE [--variant FLAGS LIBBOOT BARE_ELF BARE_BIN]...
//
// Each bare decoder is the SDK decoder alone, built with the same flags as
// the loader it stands beside: --bare with the loader's own, each
// variant's with that variant's.
//
// bench/CMakeLists.txt passes all of it: cmake --build <build> --target bench
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/loader_symbols.h"
#include "bench/profile.h"
#include "image/pack.h"
#include "sim/sim.h"

namespace {

using bench::Part;
using pack::Bytes;

// The ELF is read only for its symbol addresses; the binary is the image that bare_boot places in
// the board's memory.
struct Bare {
  std::string elf, bin;
};

// One set of decoder flags to compare. The flags are only the row's label here; libboot and the
// bare pair were built before the bench runs.
struct Variant {
  std::string flags, libboot;
  Bare bare;
};

struct Args {
  std::string kernel, payload, work;
  std::string libboot, libconsole, lds;
  std::string decoder_flags;
  Bare bare;
  bench::Binutils tools;
  std::vector<Variant> variants;
};

// A boot image as vpack makes it, with what its link tells.
struct Loader {
  // raw is the linked image, whose size bounds the first run at LOAD_ADDR; elf is the same image
  // wrapped for the board to load.
  Bytes raw, elf;
  // Half-open address ranges at link addresses, one for each sized symbol that a loader library
  // defines, with the stub's split by step.
  std::vector<bench::Range> ranges;
  // code and texts are section sizes, while decoder_code adds up the sizes of the decoder's own
  // symbols.
  uint32_t code = 0, texts = 0, decoder_code = 0;
  uint32_t image_end = 0, stack_top = 0;
  uint32_t copy_bytes = 0;   // [LINK_ADDR, bss_start): what the stub copies and syncs
};

struct Boot {
  sim::Result result;
  // An empty profile until boot() assigns the real one. bare_boot never does, so a bare run is
  // measured by result.instructions alone.
  bench::Profile profile{{}, 0, 0, 0};
  double seconds = 0;
  size_t serial = 0;        // bytes sent on the UART
  bool kernel_ok = false;   // the kernel entered, and RAM holds the kernel
};

// Which part of the loader each library member is.
Part part_of(const std::string& member, bool console) {
  if (console) return Part::Console;
  if (member == "startup.S.obj") return Part::Stub;
  if (member == "LzmaDec.c.obj") return Part::Decoder;
  if (member == "decode.cpp.obj") return Part::Adapter;
  if (member == "libc.cpp.obj") return Part::Libc;  // memcpy, which only the decoder calls
  if (member == "cache_sync.cpp.obj") return Part::CacheSync;
  // A member with no case above lands here, so a new source in the boot library counts as boot
  // flow until it gets its own line.
  return Part::BootFlow;
}

// The platform's objects travel in libconsole.a; its line loop is the
// kernel cache sync's, halt and the kernel entry belong to the boot flow.
Part part_of(const bench::Symbol& s, const std::string& member, bool console) {
  // The symbol name is tested before the member, because a member test would give every routine of
  // that object the same part.
  if (s.name == "cache_sync_lines") return Part::CacheSync;
  if (member == "cpu_mips.S.obj") return Part::BootFlow;
  return part_of(member, console);
}

// startup's steps, by its labels: CPU state and probe, copy, line sync,
// then BSS clear, stack and jump.
void split_stub(std::vector<bench::Range>& ranges, const std::vector<bench::Symbol>& symbols) {
  const uint32_t copy = bench::symbol_addr(symbols, "copy");
  const uint32_t sync = bench::symbol_addr(symbols, "line_sync");
  const uint32_t clear = bench::symbol_addr(symbols, "clear_bss");
  for (bench::Range& r : ranges) {
    if (r.part != Part::Stub) continue;
    // The strict order makes all four pieces non-empty. It also stops the split when the labels in
    // startup have moved, instead of booking instructions to the wrong step.
    if (!(r.begin < copy && copy < sync && sync < clear && clear < r.end))
      throw std::runtime_error("startup's labels copy, line_sync, clear_bss are not its steps in order");
    // The old end is saved and r shortened before the first push_back, which may reallocate the
    // vector and leave r dangling.
    const uint32_t end = r.end;
    r.end = copy;
    ranges.push_back({copy, sync, Part::StubCopy});
    ranges.push_back({sync, clear, Part::StubLineSync});
    ranges.push_back({clear, end, Part::Stub});
    // Leaving at once matters too: the loop's iterators may be invalid by now, and the pushed tail
    // is itself a Stub range that would fail the check above.
    return;
  }
  throw std::runtime_error("no startup in the loader");
}

// Links one loader around the payload and reads back everything the reports need from the linked
// ELF. Each caller passes its own dir, since the link and the tool logs write fixed file names
// there.
Loader link(const Args& a, const std::string& libboot, const Bytes& payload, const std::string& dir) {
  std::filesystem::create_directories(dir);
  Loader l;
  l.raw = pack::link_loader(payload, {a.tools.ld, a.tools.objcopy, a.lds, {libboot, a.libconsole}}, dir);
  l.elf = pack::make_boot_elf(l.raw);
  const std::string linked = dir + "/linked.elf";  // link_loader leaves it
  std::vector<bench::Symbol> symbols = bench::read_symbols(a.tools, linked, dir);
  auto boot_members = bench::defining_members(a.tools, {libboot}, dir);
  auto console_members = bench::defining_members(a.tools, {a.libconsole}, dir);
  for (const bench::Symbol& s : symbols) {
    // Labels without a size, such as steps inside a routine, cover no addresses and would only add
    // empty ranges.
    if (s.size == 0) continue;
    auto b = boot_members.find(s.name);
    auto c = console_members.find(s.name);
    // A symbol that neither library defines gets no range, so any instructions run there show up
    // as Part::Other.
    if (b == boot_members.end() && c == console_members.end()) continue;
    // When both archives define a name, the boot library's member decides the part.
    Part p = b != boot_members.end() ? part_of(s, b->second, false) : part_of(s, c->second, true);
    l.ranges.push_back({s.addr, s.addr + s.size, p});
    if (p == Part::Decoder) l.decoder_code += s.size;
  }
  // Runs after the loop, since it needs startup's whole range to be in the list.
  split_stub(l.ranges, symbols);
  // For example, with bss_start at LINK_ADDR + 0x1000 this is 4096 bytes, which print_boot turns
  // into 1024 copied words and 128 synced lines.
  l.copy_bytes = bench::symbol_addr(symbols, "bss_start") - pack::LINK_ADDR;
  auto sections = bench::section_sizes(a.tools, linked, dir);
  // The map's operator[] yields 0 for a section the linker did not emit, so a loader without one
  // still gets a row.
  l.code = sections[".text"];
  l.texts = sections[".texts"];
  l.image_end = bench::symbol_addr(symbols, "image_end");
  l.stack_top = bench::symbol_addr(symbols, "stack_top");
  return l;
}

// Uses the steady clock, so a change of the host's wall clock during a long run cannot distort the
// figure.
double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Compares the full length, so one wrong byte anywhere in the decoded kernel makes the boot count
// as failed.
bool holds_kernel(const sim::Board& board, const Bytes& kernel) {
  return board.read_mem(pack::LOAD_ADDR, uint32_t(kernel.size())) == kernel;
}

// One boot, as the boot monitor starts it; with `profile`, counted by part.
Boot boot(const Loader& l, const Bytes& kernel, bool profile) {
  Boot b;
  // The run range is the raw image at LOAD_ADDR. The profile maps addresses in it to link
  // addresses until the code has moved away, and books later blocks there to the kernel.
  b.profile = bench::Profile(l.ranges, pack::LOAD_ADDR, pack::LOAD_ADDR + uint32_t(l.raw.size()), pack::LINK_ADDR);
  sim::Config cfg;
  // Without the callback the simulator runs with no per-block work from the bench, which is what
  // the plain timing shows.
  if (profile) cfg.on_block = [&b](uint32_t pc, uint32_t n) { b.profile.block(pc, n); };
  sim::Board board(cfg);
  board.load_elf(l.elf);
  // Only the run is timed; building the board and loading the ELF stay outside.
  b.seconds = seconds_of([&] { b.result = board.run(); });
  b.serial = board.serial().size();
  // Both halves are needed: a jump to the entry says nothing about the bytes there, and correct
  // bytes do not prove that the loader reached them.
  b.kernel_ok = b.result.verdict == sim::Verdict::KernelEntered && holds_kernel(board, kernel);
  return b;
}

// The bare decoder: its code at LINK_ADDR, the payload at bare_end, the
// workspace behind it, the output at LOAD_ADDR.
Boot bare_boot(const Args& a, const Bare& bare, const Bytes& payload, const Bytes& kernel, const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::vector<bench::Symbol> symbols = bench::read_symbols(a.tools, bare.elf, dir);
  const uint32_t payload_at = bench::symbol_addr(symbols, "bare_end");
  const uint32_t result_at = bench::symbol_addr(symbols, "bare_result");
  Bytes image = pack::read_file(bare.bin);
  // Zeros fill the gap between the end of the binary and bare_end, so the payload appended next
  // starts exactly at payload_at. A binary of 0x4800 bytes with bare_end at LINK_ADDR + 0x5000
  // gets 0x800 of them.
  image.resize(payload_at - pack::LINK_ADDR, 0);
  image.insert(image.end(), payload.begin(), payload.end());
  // Rounds up to a word boundary for the decoder's probability array: an end of ...01 becomes
  // ...04, and ...04 stays.
  const uint32_t workspace = (pack::LINK_ADDR + uint32_t(image.size()) + 3) & ~3u;

  Boot b;
  sim::Config cfg;
  // The same order as bare_decode's parameters: input, input size, output, probabilities.
  cfg.a = {payload_at, uint32_t(payload.size()), pack::LOAD_ADDR, workspace};
  sim::Board board(cfg);
  board.load_raw(image, pack::LINK_ADDR);
  b.seconds = seconds_of([&] { b.result = board.run(); });
  // A bare run ends in a halt, not in a kernel entry. The result word must be 0, bare_decode's
  // code for a complete decode, and the output must match the kernel as well.
  b.kernel_ok = b.result.verdict == sim::Verdict::LoaderHalted && board.read_word(result_at) == 0 &&
                holds_kernel(board, kernel);
  return b;
}

// The host's own decoder on the same payload, to stdout /dev/null.
std::string host_decode(const std::string& payload, double* seconds) {
  const std::vector<std::vector<std::string>> tools = {
      {"xz", "-dc", "--format=lzma", payload}, {"lzma_alone", "d", payload, "/dev/null"}};
  // The first tool that exits with 0 wins. When none does, the name returned is empty and the
  // seconds are those of a failed try, so callers must test the name first.
  for (const auto& argv : tools) {
    int status = 0;
    *seconds = seconds_of([&] { status = pack::run_tool(argv, "/dev/null"); });
    if (status == 0) return argv[0] + " " + argv[1];
  }
  return "";
}

// Commas go in from the right, so earlier positions stay valid: 66875 has five digits, i starts at
// 2, giving 66,875. The i > 0 bound keeps 123 from becoming ,123.
std::string grouped(uint64_t v) {
  std::string s = std::to_string(v);
  for (int i = int(s.size()) - 3; i > 0; i -= 3) s.insert(size_t(i), ",");
  return s;
}

void row(const char* what, uint64_t v, const std::string& note = "") {
  std::printf("  %-44s %15s  %s\n", what, grouped(v).c_str(), note.c_str());
}

// The attribute lets the compiler check arguments against the format. Text beyond 127 characters
// is cut, so this is for short notes; longer parts are joined as strings by the caller.
__attribute__((format(printf, 1, 2))) std::string strf(const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The cast matches %llx on hosts where uint64_t is unsigned long.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

// Serves both kinds of boot, as each sets kernel_ok by its own rule for success.
std::string verdict_of(const Boot& b) {
  if (b.kernel_ok) return "ok";
  std::string s = sim::verdict_name(b.result.verdict);
  if (!b.result.fault.empty()) s += ": " + b.result.fault;
  return s + " (kernel not as packed)";
}

Args parse(int argc, char** argv) {
  Args a;
  // Takes i by reference and leaves it on the last value consumed, so the loop's own ++i moves to
  // the next option. On a shortage the message names the last word present.
  auto take = [&](int& i, std::initializer_list<std::string*> into) {
    for (std::string* s : into) {
      if (++i >= argc) throw std::runtime_error(std::string("missing value after ") + argv[i - 1]);
      *s = argv[i];
    }
  };
  for (int i = 1; i < argc; ++i) {
    std::string o = argv[i];
    if (o == "--kernel") take(i, {&a.kernel});
    else if (o == "--payload") take(i, {&a.payload});
    else if (o == "--work") take(i, {&a.work});
    else if (o == "--loader") take(i, {&a.libboot, &a.libconsole, &a.lds});
    else if (o == "--decoder-flags") take(i, {&a.decoder_flags});
    else if (o == "--bare") take(i, {&a.bare.elf, &a.bare.bin});
    else if (o == "--tools") take(i, {&a.tools.ld, &a.tools.objcopy, &a.tools.nm, &a.tools.size});
    else if (o == "--variant") {
      Variant v;
      take(i, {&v.flags, &v.libboot, &v.bare.elf, &v.bare.bin});
      a.variants.push_back(v);
    } else {
      throw std::runtime_error("unknown argument " + o + " (bench/CMakeLists.txt gives them all)");
    }
  }
  // One field stands for its whole group here, since take either fills every value of an option or
  // throws.
  if (a.kernel.empty() || a.payload.empty() || a.work.empty() || a.libboot.empty() || a.bare.elf.empty() ||
      a.tools.ld.empty())
    throw std::runtime_error("usage: see the top of bench/boot_bench.cpp");
  return a;
}

// Libc belongs to the decode because its memcpy serves the decoder alone, which also makes this
// sum comparable across flag sets.
uint64_t decode_count(const bench::Profile& p) {
  return p.count(Part::Decoder) + p.count(Part::Libc) + p.count(Part::Adapter);
}

// "4.00 per line, 66,875 lines": a part's cost by the unit it works in.
std::string per(uint64_t n, uint64_t units, const char* unit) {
  return strf("%.2f per %s, ", double(n) / double(units), unit) + grouped(units) + " " + unit + "s";
}

void print_boot(const Args& a, const Bytes& kernel, const Bytes& payload, const Loader& l, const Boot& counted,
                const Boot& bare) {
  const double size = double(kernel.size());
  // The LZMA properties byte packs (pb * 5 + lp) * 9 + lc. For lc 1, lp 2, pb 2 it is 109, or
  // 0x6d: 109 % 9 = 1, 109 % 45 / 9 = 2 and 109 / 45 = 2.
  const unsigned props = payload.at(0);
  const bench::Profile& p = counted.profile;
  const uint64_t whole = p.boot();
  auto per_byte = [&](uint64_t n) { return strf("%.3f per decoded byte", double(n) / size); };
  // split_stub took the copy and line sync out of Part::Stub, so the three are added again for the
  // total.
  const uint64_t stub = p.count(Part::Stub) + p.count(Part::StubCopy) + p.count(Part::StubLineSync);
  // Rounded up because a partly filled last line is synced too: 33 bytes make 2 lines.
  const uint64_t kernel_lines = (uint64_t(kernel.size()) + 31) / 32;  // from LOAD_ADDR, on a line

  std::printf("\nBoot benchmark: a %s-byte kernel of big-endian MIPS code, packed with the default settings\n\n",
              grouped(kernel.size()).c_str());
  row("kernel", kernel.size(), "bytes (the stand-in kernel, then the cross toolchain's libraries)");
  row("payload", payload.size(),
      strf("bytes, ratio %.2f:1, properties 0x%02x (lc %u, lp %u, pb %u)", size / double(payload.size()), props,
           props % 9, props % 45 / 9, props / 45));
  std::printf("  %-44s %15s  %s\n", "boot", verdict_of(counted).c_str(),
              counted.kernel_ok ? "kernel entered at 0x80060000, RAM holds the kernel" : "");

  std::printf("\nExecuted instructions (blocks of the simulator, by the routine at their first address)\n");
  row("entry stub", stub, per_byte(stub));
  row("  copy to LINK_ADDR", p.count(Part::StubCopy), per(p.count(Part::StubCopy), l.copy_bytes / 4, "word"));
  row("  line sync of the copy", p.count(Part::StubLineSync),
      per(p.count(Part::StubLineSync), l.copy_bytes / 32, "line"));
  row("  CPU state, probe, BSS clear, jump", p.count(Part::Stub));
  row("decode", decode_count(p), per_byte(decode_count(p)));
  row("  LZMA SDK decoder", p.count(Part::Decoder));
  row("  memcpy, for the decoder", p.count(Part::Libc));
  row("  decode adapter", p.count(Part::Adapter));
  row("kernel cache sync", p.count(Part::CacheSync), per(p.count(Part::CacheSync), kernel_lines, "line"));
  // Other is included here so that instructions outside the known ranges still appear in a summary
  // row.
  row("boot flow and console", p.count(Part::BootFlow) + p.count(Part::Console) + p.count(Part::Other));
  row("  rest of the boot flow", p.count(Part::BootFlow));
  row("  console", p.count(Part::Console), per(p.count(Part::Console), counted.serial, "character"));
  if (p.count(Part::Other)) row("  outside the named routines", p.count(Part::Other));
  row("whole boot, to the kernel's first instruction", whole, per_byte(whole));
  // The simulator's total for the run, so the bare program's own startup is in it along with the
  // decoder.
  const uint64_t bare_count = bare.result.instructions;
  row("bare SDK decoder, the loader's decoder flags", bare_count,
      per_byte(bare_count) + ", " + a.decoder_flags + ", " + verdict_of(bare));
  // The min keeps the unsigned difference from wrapping: if the bare run took 120 and the boot
  // 100, it prints +0.
  std::printf("  %-44s %15s  %s\n", "loader overhead: whole boot / bare decoder",
              strf("%.4f", double(whole) / double(bare_count)).c_str(),
              ("+" + grouped(whole - std::min(whole, bare_count)) + " instructions").c_str());
}

void print_sizes(const Loader& l, const Bytes& payload) {
  const unsigned lc = payload.at(0) % 9, lp = payload.at(0) % 45 / 9;
  // The end depends on the payload's lc and lp, because they set how many probabilities the
  // decoder needs.
  const uint64_t workspace_end = pack::workspace_end(uint32_t(l.raw.size()), lc, lp);
  std::printf("\nLoader size and memory\n");
  row("code", l.code, "bytes (LZMA SDK decoder " + grouped(l.decoder_code) + ")");
  row("texts", l.texts, "bytes");
  row("raw image (code, texts, payload)", l.raw.size(), "bytes, image end " + hex(l.image_end));
  row("decoder workspace", workspace_end - l.stack_top, "bytes from stack_top " + hex(l.stack_top));
  // Subtracting KSEG0 turns the virtual end address into a physical one, which equals the bytes
  // needed from address 0.
  row("RAM a boot needs", workspace_end - pack::KSEG0,
      "bytes: physical 0 up to the workspace end " + hex(workspace_end));
}

void print_times(const Boot& counted, const Boot& plain, const std::string& host_tool, double host_seconds) {
  const double millions = double(counted.result.instructions) / 1e6;
  std::printf("\nWall time of the boot on this host\n");
  std::printf("  %-44s %13.2f s  %.0f M instructions/s\n", "simulator, counting by routine", counted.seconds,
              millions / counted.seconds);
  // Divides by the plain run's own time and instruction count, so the gap to the row above is the
  // cost of the callback.
  std::printf("  %-44s %13.2f s  %.0f M instructions/s (its own block count only)\n", "simulator, plain",
              plain.seconds, millions / plain.seconds);
  if (!host_tool.empty())
    std::printf("  %-44s %13.2f s\n", (host_tool + " of the payload").c_str(), host_seconds);
  else
    std::printf("  %-44s %15s\n", "xz -d of the payload", "no xz or lzma_alone found");
}

struct Result {
  Loader loader;
  Boot boot, bare;
  std::string error;
};

// results[i] belongs to a.variants[i]. shipped is the whole-boot count of the loader as built, so
// a "vs built" value below 1 means that the variant boots in fewer instructions.
void print_flags(const Args& a, const std::vector<Result>& results, uint64_t shipped, double size) {
  std::printf("\nDecoder flags (LzmaDec.c only; the rest of the loader as built), each loader against a bare\n"
              "decoder built with the same flags\n");
  std::printf("  %-22s %12s %12s %15s %9s %15s %15s %9s %8s  %s\n", "flags", "decoder code", "loader code",
              "decode insns", "per byte", "whole boot", "bare decoder", "boot/bare", "vs built", "boot, bare");
  for (size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    // A variant that failed to link or run keeps its row, with the error in place of figures, and
    // the others still print.
    if (!r.error.empty()) {
      std::printf("  %-22s %s\n", a.variants[i].flags.c_str(), r.error.c_str());
      continue;
    }
    const uint64_t d = decode_count(r.boot.profile), whole = r.boot.profile.boot();
    const uint64_t bare = r.bare.result.instructions;
    std::printf("  %-22s %12s %12s %15s %9.3f %15s %15s %9.4f %8.4f  %s, %s\n", a.variants[i].flags.c_str(),
                grouped(r.loader.decoder_code).c_str(), grouped(r.loader.code).c_str(), grouped(d).c_str(),
                double(d) / size, grouped(whole).c_str(), grouped(bare).c_str(), double(whole) / double(bare),
                double(whole) / double(shipped), verdict_of(r.boot).c_str(), verdict_of(r.bare).c_str());
  }
  std::printf("\n");
}

void run(const Args& a) {
  const Bytes kernel = pack::read_file(a.kernel);
  const Bytes payload = pack::read_file(a.payload);

  // The timed runs, one at a time.
  const Loader loader = link(a, a.libboot, payload, a.work + "/loader");
  // The same loader boots twice, with and without counting, so the two times differ only by the
  // profile's work.
  const Boot counted = boot(loader, kernel, true);
  const Boot plain = boot(loader, kernel, false);
  const Boot bare = bare_boot(a, a.bare, payload, kernel, a.work + "/bare");
  double host_seconds = 0;
  const std::string host_tool = host_decode(a.payload, &host_seconds);

  // The flag sets, side by side on all cores; their times are not shown.
  std::vector<Result> results(a.variants.size());
  // Each thread writes only its own element of results, which was sized beforehand and never
  // grows, and works in directories numbered by i, so no lock is needed.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < a.variants.size(); ++i)
    threads.emplace_back([&, i] {
      // An exception that left the thread's function would end the whole program through
      // std::terminate.
      try {
        results[i].loader = link(a, a.variants[i].libboot, payload, a.work + "/variant" + std::to_string(i));
        results[i].boot = boot(results[i].loader, kernel, true);
        results[i].bare = bare_boot(a, a.variants[i].bare, payload, kernel, a.work + "/bare" + std::to_string(i));
      } catch (const std::exception& e) {
        results[i].error = e.what();
      }
    });
  // The results may be read only after every join.
  for (std::thread& t : threads) t.join();

  print_boot(a, kernel, payload, loader, counted, bare);
  print_sizes(loader, payload);
  print_times(counted, plain, host_tool, host_seconds);
  print_flags(a, results, counted.profile.boot(), double(kernel.size()));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "boot_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
