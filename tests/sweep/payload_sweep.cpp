// Corrupted payloads booted in the simulator: each header byte changed,
// bit flips spread over the stream, cuts at many lengths, bytes appended,
// sizes outside the kernel region. Every boot must end in the kernel
// after "done!" or in the halt after one of the failure texts, within the
// budget, store only into the kernel region, the BSS, the stack and the
// workspace (and the copy at the link address), and keep to the UART's
// rules. The packer's own check must agree with the board: it finds no
// problem exactly when the boot reaches the kernel, but for the payloads it
// refuses by rule (a size field with high bits set, which the loader cuts
// to its low 32 bits). Prints a summary; exits 1 on any violation.
//   payload_sweep [--threads N]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/pack.h"
#include "sim/sim.h"
#include "tests/flow/boot_image.h"

namespace {

using flow::Bytes;

constexpr uint32_t KERNEL_SIZE = 64 << 10;
constexpr uint32_t MAX_KERNEL_SIZE = pack::MAX_KERNEL_SIZE;
constexpr uint64_t WORKSPACE_FILL_BUDGET = 16;   // instructions per word

enum class Outcome { Success, BadProps, DataError, Other };
constexpr const char* OUTCOME_NAMES[] = {"success", "bad properties", "data error", "other"};

const std::string BANNER_LINE = flow::wire("\n\nVeltane kernel loader for AR7XXX/AR9XXX\n");
const std::string HALTED = flow::wire("\nSystem halted!\n");
const std::string TAIL_SUCCESS =
    flow::wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");
const std::string TAIL_BAD_PROPS = flow::wire("Incorrect LZMA stream properties!\n") + HALTED;
const std::string TAIL_DATA_ERROR =
    flow::wire("Decompressing kernel... failed, ") + flow::wire("data error!\n") + HALTED;

// What a case must end in; Any is one of the three.
enum class Expect { Any, Success, BadProps, DataError };

struct Case {
  std::string family;
  std::string name;
  Bytes payload;
  Expect expect;
};

struct Run {
  Outcome outcome = Outcome::Other;
  bool refused_by_rule = false;
  uint64_t instructions = 0;
  std::vector<std::string> violations;
};

uint32_t size_field(const Bytes& p) {
  if (p.size() < 13) return 0;   // the loader leaves kernel_size as the BSS clear left it
  return p[5] | p[6] << 8 | p[7] << 16 | uint32_t(p[8]) << 24;
}

Bytes with_size(Bytes p, uint64_t size) {
  for (int i = 0; i < 8; ++i) p[5 + i] = (size >> (8 * i)) & 0xff;
  return p;
}

// The packer refuses every size above 0x17a0000, all 64 bits of it; the
// loader reads the low 32 bits only and may boot such a payload.
bool refused_by_rule(const Bytes& p) {
  if (p.size() < 13 || p[0] >= 225) return false;
  const bool high = p[9] | p[10] | p[11] | p[12];
  const bool all_ones = std::all_of(p.begin() + 5, p.begin() + 13, [](uint8_t b) { return b == 0xff; });
  const uint32_t low = size_field(p);
  return high && !all_ones && low >= 1 && low <= MAX_KERNEL_SIZE;
}

std::string hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "%#llx", static_cast<unsigned long long>(v));
  return s;
}

// The cases, all derived from one good payload of `kernel`.
std::vector<Case> make_cases(const Bytes& kernel, const Bytes& good) {
  std::vector<Case> cases;
  cases.push_back({"good", "as packed", good, Expect::Success});

  // Each header byte, a few values each; the properties byte takes all
  // 256, so every lc, lp and pb and every workspace size is booted.
  for (size_t i = 0; i < 13; ++i) {
    std::vector<uint8_t> values = {uint8_t(good[i] ^ 0x01), uint8_t(good[i] ^ 0x80), 0x00, 0xff};
    if (i == 0)
      for (unsigned v = 0; v < 256; ++v) values.push_back(v);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (uint8_t v : values) {
      if (v == good[i]) continue;
      Bytes p = good;
      p[i] = v;
      Expect e = Expect::Any;
      if (i == 0 && v >= 225) e = Expect::BadProps;
      if (i >= 1 && i <= 4) e = Expect::Success;    // dictionary size: never read
      if (i >= 9) e = Expect::Success;              // high half of the size: never read
      if (i >= 5 && i <= 8) {
        const uint32_t ks = size_field(p);
        if (ks == 0 || ks > MAX_KERNEL_SIZE) e = Expect::DataError;
        else if (ks <= kernel.size()) e = Expect::Success;   // a prefix of the kernel
      }
      cases.push_back({"header byte", "byte " + std::to_string(i) + " = " + hex(v), p, e});
    }
  }

  // Bit flips at spread-out stream offsets; the stream's first byte is
  // ignored by the decoder, so its flip must still boot.
  constexpr int FLIPS = 160;
  const size_t stream = good.size() - 13;
  for (int k = 0; k < FLIPS; ++k) {
    const size_t at = 13 + stream * k / FLIPS;
    Bytes p = good;
    p[at] ^= uint8_t(1u << (k % 8));
    cases.push_back({"bit flip", "offset " + std::to_string(at) + " bit " + std::to_string(k % 8), p,
                     at == 13 ? Expect::Success : Expect::Any});
  }
  Bytes last = good;
  last.back() ^= 0x01;
  cases.push_back({"bit flip", "last byte bit 0", last, Expect::Any});

  // Cuts: shorter than the header, shorter than the range coder's start,
  // then spread over the stream up to one byte short. The decode takes
  // every byte of a packed stream, so each cut is a data error. (objcopy
  // makes no image of an empty payload.)
  std::vector<size_t> cuts;
  for (size_t n = 1; n <= 18; ++n) cuts.push_back(n);
  constexpr int SPREAD_CUTS = 80;
  for (int k = 1; k <= SPREAD_CUTS; ++k) cuts.push_back(18 + (good.size() - 19) * k / SPREAD_CUTS);
  cuts.push_back(good.size() - 2);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t n : cuts) {
    Bytes p(good.begin(), good.begin() + n);
    cases.push_back({"cut", std::to_string(n) + " bytes", p, Expect::DataError});
  }

  // Bytes behind the stream are never read.
  uint32_t seed = 0x9e3779b9;
  for (size_t n : {1, 7, 64, 4096}) {
    Bytes p = good;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1664525 + 1013904223;
      p.push_back(seed >> 24);
    }
    cases.push_back({"appended", std::to_string(n) + " random bytes", p, Expect::Success});
  }
  Bytes ones = good;
  ones.insert(ones.end(), 256, 0xff);
  cases.push_back({"appended", "256 bytes of 0xff", ones, Expect::Success});

  // Sizes outside and at the edges of the kernel region.
  const struct {
    const char* name;
    uint64_t size;
    Expect expect;
  } sizes[] = {
      {"0", 0, Expect::DataError},
      {"0x17a0000 + 1", MAX_KERNEL_SIZE + 1ull, Expect::DataError},
      {"all ones", ~0ull, Expect::DataError},
      {"0x100000000: low half 0", 1ull << 32, Expect::DataError},
      {"0x17a0000", MAX_KERNEL_SIZE, Expect::Any},
      {"1", 1, Expect::Success},
      {"true size - 1", kernel.size() - 1, Expect::Success},
      {"true size + 1", kernel.size() + 1ull, Expect::Any},
      {"true size + 2^32", kernel.size() + (1ull << 32), Expect::Success},
  };
  for (const auto& s : sizes) cases.push_back({"size", s.name, with_size(good, s.size), s.expect});
  return cases;
}

// The boot's serial text after the banner, sorted into its outcome.
Outcome classify(const std::string& serial, sim::Verdict verdict) {
  if (serial.compare(0, BANNER_LINE.size(), BANNER_LINE) != 0) return Outcome::Other;
  const size_t second_end = serial.find("\n\r", BANNER_LINE.size());
  if (second_end == std::string::npos) return Outcome::Other;
  const std::string tail = serial.substr(second_end + 2);
  if (tail == TAIL_SUCCESS && verdict == sim::Verdict::KernelEntered) return Outcome::Success;
  if (tail == TAIL_BAD_PROPS && verdict == sim::Verdict::LoaderHalted) return Outcome::BadProps;
  if (tail == TAIL_DATA_ERROR && verdict == sim::Verdict::LoaderHalted) return Outcome::DataError;
  return Outcome::Other;
}

bool matches(Expect e, Outcome o) {
  switch (e) {
    case Expect::Any: return o != Outcome::Other;
    case Expect::Success: return o == Outcome::Success;
    case Expect::BadProps: return o == Outcome::BadProps;
    case Expect::DataError: return o == Outcome::DataError;
  }
  return false;
}

struct Span {
  uint64_t begin = 0, end = 0;
  bool holds(const sim::StoreRange& r) const { return r.begin >= begin && r.end <= end; }
};

// `budget` is for the boot of the good payload's size; the workspace fill
// adds its own instructions per word.
Run boot(const Case& c, const Bytes& kernel, uint64_t budget) {
  Run run;
  auto violation = [&](const std::string& what) { run.violations.push_back(what); };

  const flow::BootImage img = flow::make_image(c.payload);
  const Bytes& p = c.payload;
  const bool header = p.size() >= 13;
  const bool props_ok = header && p[0] < 225;
  const uint32_t ks = size_field(p);
  const unsigned lc = props_ok ? p[0] % 9 : 0, lp = props_ok ? p[0] % 45 / 9 : 0;

  // Where the loader may store: the copy at the link address, the BSS,
  // stack and workspace in one run, the kernel region.
  const uint64_t workspace_words = props_ok ? 1846 + (uint64_t(768) << (lc + lp)) : 0;
  const uint64_t workspace_end = img.stack_top + 4 * workspace_words;
  const Span own{img.bss_start, workspace_end};
  const bool decodes = props_ok && ks >= 1 && ks <= MAX_KERNEL_SIZE;
  const Span region{pack::LOAD_ADDR, decodes ? pack::LOAD_ADDR + uint64_t(ks) : pack::LOAD_ADDR};

  sim::Config cfg;
  cfg.trace_stores = true;
  cfg.budget = budget + WORKSPACE_FILL_BUDGET * workspace_words;
  // RAM up to the workspace's end, which the loader takes for granted.
  const uint64_t ram_needed = (workspace_end - pack::KSEG0 + (1 << 20) - 1) & ~uint64_t((1 << 20) - 1);
  cfg.ram_size = uint32_t(std::max<uint64_t>(cfg.ram_size, ram_needed));
  sim::Board board(cfg);
  board.load_elf(img.elf);
  const sim::Result r = board.run();

  run.outcome = classify(board.serial(), r.verdict);
  run.instructions = r.instructions;
  if (r.verdict != sim::Verdict::KernelEntered && r.verdict != sim::Verdict::LoaderHalted)
    violation(std::string("verdict ") + sim::verdict_name(r.verdict) + " at " + hex(r.pc) + ": " +
              r.fault);
  else if (run.outcome == Outcome::Other)
    violation("serial text is none of the three ends (" + std::to_string(board.serial().size()) +
              " bytes)");
  else if (!matches(c.expect, run.outcome))
    violation(std::string("ended in ") + OUTCOME_NAMES[int(run.outcome)] + ", not the expected end");
  if (!board.uart_faults().empty())
    violation(std::to_string(board.uart_faults().size()) + " UART faults");

  const std::string problem = pack::boot_problem(c.payload);
  const bool boots = r.verdict == sim::Verdict::KernelEntered;
  run.refused_by_rule = refused_by_rule(c.payload);
  if (run.refused_by_rule) {
    if (problem.empty())
      violation("the packer takes a size field with high bits set");
  } else if (problem.empty() != boots) {
    violation(boots ? "the board boots what the packer refuses: " + problem
                    : "the packer takes what the board does not boot");
  }

  const auto& stores = board.stores();
  for (size_t i = 0; i < stores.size(); ++i) {
    const sim::StoreRange& st = stores[i];
    if (own.holds(st) || region.holds(st)) continue;
    // The copy to the link address comes first and runs straight on into
    // the BSS clear.
    if (i == 0 && st.begin == pack::LINK_ADDR && st.end >= img.bss_start && st.end <= own.end) continue;
    violation("stores to [" + hex(st.begin) + ", " + hex(st.end) + ")");
    break;
  }

  // A boot that must succeed starts the kernel's first bytes, or the
  // whole kernel.
  if (c.expect == Expect::Success && run.outcome == Outcome::Success) {
    const uint32_t n = std::min<uint32_t>(ks, kernel.size());
    if (board.read_mem(pack::LOAD_ADDR, n) != Bytes(kernel.begin(), kernel.begin() + n))
      violation("the kernel region is not the kernel");
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  if (argc == 3 && std::strcmp(argv[1], "--threads") == 0) threads = std::max(1, std::atoi(argv[2]));

  const auto start = std::chrono::steady_clock::now();
  const Bytes kernel = flow::sized_kernel(KERNEL_SIZE);
  const Bytes good = pack::encode_payload(kernel, pack::LzmaProps{});
  const std::vector<Case> cases = make_cases(kernel, good);

  // The good boot sets the budget: a corrupted stream decodes at most a
  // few bytes past the kernel, so ten times its count is room to spare.
  const Run first = boot(cases[0], kernel, sim::Config{}.budget);
  const uint64_t good_instructions = first.instructions;
  const uint64_t budget = 10 * good_instructions;

  std::vector<Run> runs(cases.size());
  runs[0] = first;
  std::atomic<size_t> next{1};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) {
        try {
          runs[i] = boot(cases[i], kernel, budget);
        } catch (const std::exception& e) {
          runs[i].violations.push_back(std::string("no boot: ") + e.what());
        }
      }
    });
  for (auto& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Summary: cases by family and outcome, then every violation.
  std::map<std::string, std::array<unsigned, 4>> by_family;
  std::array<unsigned, 4> total{};
  size_t violations = 0;
  std::vector<std::string> by_rule;
  for (size_t i = 0; i < cases.size(); ++i) {
    by_family[cases[i].family][int(runs[i].outcome)]++;
    total[int(runs[i].outcome)]++;
    violations += runs[i].violations.size();
    if (runs[i].refused_by_rule)
      by_rule.push_back(cases[i].family + ", " + cases[i].name + " (" + OUTCOME_NAMES[int(runs[i].outcome)] + ")");
  }
  std::printf("payload sweep: %zu cases from a %zu-byte payload of a %u-byte kernel, %u threads, %.1f s\n",
              cases.size(), good.size(), KERNEL_SIZE, threads, seconds);
  std::printf("budget %llu instructions + %llu per workspace word (the good boot: %llu)\n",
              static_cast<unsigned long long>(budget),
              static_cast<unsigned long long>(WORKSPACE_FILL_BUDGET),
              static_cast<unsigned long long>(good_instructions));
  std::printf("  %-12s %8s %15s %11s %6s\n", "", "success", "bad properties", "data error", "other");
  for (const auto& [family, n] : by_family)
    std::printf("  %-12s %8u %15u %11u %6u\n", family.c_str(), n[0], n[1], n[2], n[3]);
  std::printf("  %-12s %8u %15u %11u %6u\n", "all", total[0], total[1], total[2], total[3]);
  std::printf("the packer's check agrees with the board on all but %zu cases, which it refuses by rule:\n",
              by_rule.size());
  for (const auto& name : by_rule) std::printf("  %s\n", name.c_str());
  for (size_t i = 0; i < cases.size(); ++i)
    for (const auto& v : runs[i].violations)
      std::printf("VIOLATION %s, %s: %s\n", cases[i].family.c_str(), cases[i].name.c_str(), v.c_str());
  std::printf("violations: %zu\n", violations);
  return violations == 0 ? 0 : 1;
}
