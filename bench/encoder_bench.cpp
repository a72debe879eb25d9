// The encoder benchmark: one kernel packed with each encoder setting and by
// xz and lzma_alone with the same lc 1, lp 2, pb 2 and 8 MiB dictionary;
// prints payload size, pack time and what each payload costs the loader on
// the board (instructions of the whole boot in the simulator, per kernel
// byte). It prints figures and never fails on one.
//
//   encoder_bench --kernel FILE --work DIR --loader LIBBOOT LIBCONSOLE LDS
//                 --tools LD OBJCOPY --xz XZ --lzma-alone LZMA_ALONE
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/pack.h"
#include "sim/sim.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Setting {
  const char* name;
  pack::EncoderEffort effort;
};

// level -1 and mc 0 fields take the level's defaults.
const Setting settings[] = {
    {"SDK level 5 (old)", {5, -1, -1, -1, 0}},
    {"SDK level 9", {9, -1, -1, -1, 0}},
    {"bt4 fb 64 mc 10000", {9, 64, 1, 4, 10000}},
    {"bt4 fb 128 mc 10000", {9, 128, 1, 4, 10000}},
    {"bt4 fb 192 mc 10000", {9, 192, 1, 4, 10000}},
    {"bt4 fb 273 mc 152", {9, 273, 1, 4, 0}},
    {"bt4 fb 273 mc 1000", {9, 273, 1, 4, 1000}},
    {"bt4 fb 273 mc 10000", {9, 273, 1, 4, 10000}},
    {"bt4 fb 273 mc 100000", {9, 273, 1, 4, 100000}},
    {"bt3 fb 273 mc 10000", {9, 273, 1, 3, 10000}},
    {"bt2 fb 273 mc 10000", {9, 273, 1, 2, 10000}},
    {"hc4 fb 273 mc 76", {9, 273, 0, 4, 0}},   // the chain's own cycles; 10000 takes minutes
};

struct Row {
  std::string name;
  size_t size = 0;
  double pack_s = 0;
  double instr_per_byte = 0;
  bool tool = false;   // xz or lzma_alone
  std::string note;
};

struct Args {
  std::string kernel, work, xz, lzma_alone;
  pack::Tools tools;
};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "encoder_bench: %s\n", why.c_str());
  std::exit(1);
}

// Boots `payload` behind the loader in the simulator; instructions of the
// whole boot per kernel byte, or 0 if it did not boot to the kernel intact.
double boot_cost(const Args& a, const pack::Bytes& payload, const pack::Bytes& kernel) {
  const std::string dir = a.work + "/link";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const pack::Bytes loader = pack::link_loader(payload, a.tools, dir);
  sim::Board board(sim::Config{});
  board.load_elf(pack::make_boot_elf(loader));
  const sim::Result r = board.run();
  if (r.verdict != sim::Verdict::KernelEntered ||
      board.read_mem(pack::LOAD_ADDR, uint32_t(kernel.size())) != kernel)
    return 0;
  return double(r.instructions) / double(kernel.size());
}

// Runs an external encoder; its payload is `out`.
Row run_tool(const Args& a, const char* name, const std::vector<std::string>& argv, const std::string& out) {
  fs::remove(out);
  const auto start = Clock::now();
  const int status = pack::run_tool(argv, a.work + "/tool.log");
  Row row;
  row.name = name;
  row.pack_s = seconds_since(start);
  row.tool = true;
  if (status != 0)
    die(std::string(name) + " failed, see " + a.work + "/tool.log");
  row.size = fs::file_size(out);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; i++) {
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die(std::string(argv[i]) + " needs a value");
      return argv[++i];
    };
    std::string o = argv[i];
    if (o == "--kernel") a.kernel = next();
    else if (o == "--work") a.work = next();
    else if (o == "--xz") a.xz = next();
    else if (o == "--lzma-alone") a.lzma_alone = next();
    else if (o == "--loader") {
      std::string boot = next(), console = next();
      a.tools.libs = {boot, console};
      a.tools.lds = next();
    } else if (o == "--tools") {
      a.tools.ld = next();
      a.tools.objcopy = next();
    } else die("unknown option " + o);
  }
  fs::create_directories(a.work);
  const pack::Bytes kernel = pack::read_file(a.kernel);
  const pack::LzmaProps props;   // lc 1, lp 2, pb 2, 8 MiB

  std::printf("Kernel: %zu bytes of big-endian MIPS code, lc %u lp %u pb %u, dictionary %u bytes\n\n",
              kernel.size(), props.lc, props.lp, props.pb, props.dict_size);

  std::vector<Row> rows;

  // The external encoders first, so each of our rows can be set beside them.
  const std::string copy = a.work + "/kernel.bin";
  fs::copy_file(a.kernel, copy, fs::copy_options::overwrite_existing);
  rows.push_back(run_tool(a, "xz --format=lzma -9e",
                          {a.xz, "--format=lzma", "--lzma1=preset=9e,lc=1,lp=2,pb=2,dict=8MiB", "-k", "-f", copy},
                          copy + ".lzma"));
  // xz records no size and ends with an end marker; the loader needs the
  // size, so the boot gets it patched into the header.
  pack::Bytes xz_payload = pack::read_file(copy + ".lzma");
  for (int i = 0; i < 8; i++) xz_payload[5 + i] = uint8_t(uint64_t(kernel.size()) >> (8 * i));
  rows.back().note = "end marker, size patched in for the boot";
  std::vector<pack::Bytes> tool_payloads = {xz_payload};

  const std::string la_out = a.work + "/lzma_alone.lzma";
  const std::vector<std::string> la = {a.lzma_alone, "e", a.kernel, la_out, "-a1", "-fb273",
                                       "-lc1", "-lp2", "-pb2", "-d23"};
  rows.push_back(run_tool(a, "lzma_alone e -a1 -fb273", la, la_out));
  tool_payloads.push_back(pack::read_file(la_out));
  std::vector<std::string> la_mc = la;
  la_mc.push_back("-mc10000");
  rows.push_back(run_tool(a, "lzma_alone e -a1 -fb273 -mc10000", la_mc, la_out));
  tool_payloads.push_back(pack::read_file(la_out));

  for (size_t i = 0; i < tool_payloads.size(); i++)
    rows[i].instr_per_byte = boot_cost(a, tool_payloads[i], kernel);

  double verify_s = 0;
  for (const Setting& s : settings) {
    Row row;
    row.name = s.name;
    const auto start = Clock::now();
    const pack::Bytes payload = pack::encode_payload(kernel, props, s.effort);
    row.pack_s = seconds_since(start);
    row.size = payload.size();
    const auto verify_start = Clock::now();
    const std::string problem = pack::boot_problem(payload, &kernel);
    verify_s = seconds_since(verify_start);
    if (!problem.empty()) row.note = problem;
    row.instr_per_byte = boot_cost(a, payload, kernel);
    pack::EncoderEffort chosen;
    if (s.effort.level == chosen.level && s.effort.fb == chosen.fb && s.effort.bt_mode == chosen.bt_mode &&
        s.effort.hash_bytes == chosen.hash_bytes && s.effort.mc == chosen.mc)
      row.note = "vpack's setting";
    rows.push_back(row);
    std::fprintf(stderr, "  %s: %zu bytes, %.1f s\n", s.name, row.size, row.pack_s);
  }

  size_t best_tool = SIZE_MAX;
  for (const Row& r : rows)
    if (r.tool) best_tool = std::min(best_tool, r.size);

  std::printf("%-34s %14s %10s %8s %12s\n", "encoder", "payload bytes", "vs best", "pack s", "instr/byte");
  for (const Row& r : rows) {
    char instr[32] = "no boot";
    if (r.instr_per_byte > 0) std::snprintf(instr, sizeof instr, "%.3f", r.instr_per_byte);
    std::printf("%-34s %14zu %+9.3f%% %8.1f %12s%s%s\n", r.name.c_str(), r.size,
                100.0 * (double(r.size) - double(best_tool)) / double(best_tool), r.pack_s, instr,
                r.note.empty() ? "" : "  ", r.note.c_str());
  }
  std::printf("\nvs best: against the smallest payload of xz and lzma_alone. instr/byte: instructions of\n"
              "the whole boot in the simulator (copy, decode, cache sync, console) per kernel byte.\n"
              "Host check of one payload (the loader's decode step and the compare): %.2f s\n",
              verify_s);
  return 0;
}
