// vpack: packs a kernel image into loader.bin and the boot image boot.elf.
// Exit status: 0 done, 1 refused or failed (one line on stderr), 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "cli/number_arg.h"
#include "image/pack.h"

namespace {

const char USAGE[] =
    "usage: vpack [options] KERNEL --out-dir DIR\n"
    "       vpack [options] --payload FILE --out-dir DIR\n"
    "Writes DIR/loader.bin and DIR/boot.elf (and the --payload-out copy), or nothing:\n"
    "on failure each holds what it held before, or stays absent.\n"
    "KERNEL is a raw image linked for 0x80060000, 1 to 24772608 (0x17a0000) bytes. The\n"
    "raw image loader.bin may be at most 0x17a0000 bytes too, and the board's RAM must\n"
    "reach from physical 0 to the end of the decoder workspace above the loader.\n"
    "Unless --no-check, every payload is decoded as the loader does and refused if the\n"
    "loader would halt on it; one made from KERNEL must also give the kernel back.\n"
    "KERNEL must be the raw image itself: an ELF, gzip, xz, bzip2, LZMA alone or legacy\n"
    "boot-monitor file is refused. No output may be an input or another output.\n"
    "Numbers are decimal or 0x hex; sizes also take K or M (e.g. 32M).\n"
    "  --payload FILE      pack this LZMA alone file as it stands instead of a kernel\n"
    "  --no-check          pack a payload the loader cannot boot (tests of its failures)\n"
    "  --lc N --lp N --pb N  encoder's literal context (0-8), literal position (0-4)\n"
    "                      and position bits (0-4); default 1, 2, 2; not with --payload\n"
    "  --dict-size SIZE    dictionary size, 4K to 0x40000000 (0x800000); not with --payload\n"
    "  --ram-size SIZE     the board's RAM, up to 0x100000000 (0x2000000, 32 MiB); with\n"
    "                      32 MiB the raw image can be at most about 8.3 MB\n"
    "  --payload-out FILE  also write the payload here\n"
    "  --lib FILE          a target library of the loader, repeatable\n"
    "                      (" VPACK_LIBBOOT " " VPACK_LIBCONSOLE ")\n"
    "  --lds FILE          link script (" VPACK_LDS ")\n"
    "  --ld PROG           (" VPACK_LD ")\n"
    "  --objcopy PROG      (" VPACK_OBJCOPY ")\n"
    "Each option but --lib may be given once. On success one line on stdout sums up\n"
    "the pack: sizes, ratio, properties and the RAM the boot needs.\n"
    "Exit status: 0 packed, 1 refused or failed (one line on stderr), 2 bad usage.\n";

[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "vpack: %s\n%s", why.c_str(), USAGE);
  std::exit(2);
}

uint64_t number(const std::string& option, const char* text, uint64_t min, uint64_t max,
                cli::Unit unit = cli::Unit::Count) {
  const std::optional<uint64_t> v = cli::parse_number(text, unit);
  if (!v || *v < min || *v > max)
    usage_error(option + " takes a " + (unit == cli::Unit::Size ? "size" : "number") + " from " +
                std::to_string(min) + " to " + std::to_string(max) + ", not '" + text + "'");
  return *v;
}

}  // namespace

int main(int argc, char** argv) {
  pack::Options o;
  o.tools = {VPACK_LD, VPACK_OBJCOPY, VPACK_LDS, {}};
  std::vector<std::string> libs;
  std::vector<std::string> kernels;
  std::set<std::string> given;
  std::string encoder_option;   // the first one given

  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc)
        usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    // A second value would silently win over the first.
    if (a.size() > 1 && a[0] == '-' && a != "--lib" && !given.insert(a).second)
      usage_error(a + " is given twice");
    if (encoder_option.empty() && (a == "--lc" || a == "--lp" || a == "--pb" || a == "--dict-size"))
      encoder_option = a;
    if (a == "--out-dir") o.out_dir = value();
    else if (a == "--payload") o.payload = value();
    else if (a == "--no-check") o.check_payload = false;
    else if (a == "--lc") o.props.lc = unsigned(number("--lc", value(), 0, 8));
    else if (a == "--lp") o.props.lp = unsigned(number("--lp", value(), 0, 4));
    else if (a == "--pb") o.props.pb = unsigned(number("--pb", value(), 0, 4));
    else if (a == "--dict-size") o.props.dict_size = uint32_t(number(a, value(), 1u << 12, 1u << 30, cli::Unit::Size));
    else if (a == "--ram-size") o.ram_size = number(a, value(), 0, uint64_t(1) << 32, cli::Unit::Size);
    else if (a == "--payload-out") o.payload_out = value();
    else if (a == "--lib") libs.push_back(value());
    else if (a == "--lds") o.tools.lds = value();
    else if (a == "--ld") o.tools.ld = value();
    else if (a == "--objcopy") o.tools.objcopy = value();
    else if (a.size() > 1 && a[0] == '-') usage_error("unknown option " + a);
    else kernels.push_back(a);
  }
  if (o.out_dir.empty())
    usage_error("--out-dir is missing");
  if (o.payload.empty() == kernels.empty() || kernels.size() > 1)
    usage_error("give one KERNEL or --payload FILE");
  if (!o.payload.empty() && !encoder_option.empty())
    usage_error(encoder_option + " sets the encoder, which a --payload does not use");
  if (!kernels.empty())
    o.kernel = kernels[0];
  o.tools.libs = libs.empty() ? std::vector<std::string>{VPACK_LIBBOOT, VPACK_LIBCONSOLE} : libs;

  try {
    const pack::Summary summary = pack::pack_boot_image(o);
    std::printf("vpack: %s\n", pack::summary_line(o, summary).c_str());
  } catch (const pack::UsageError& e) {
    usage_error(e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vpack: %s\n", e.what());
    return 1;
  }
  return 0;
}
