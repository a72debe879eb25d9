// Writes the fuzzer's seed corpus into a folder: good payloads of small
// kernels, encoded as the packer does and by liblzma with an end marker,
// and a few crafted ones at the edges of the decode.
//   fuzz_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "image/pack.h"
#include "tests/boot/lzma_craft.h"
#include "tests/flow/boot_image.h"

namespace {

using flow::Bytes;

Bytes header(uint8_t props, uint64_t size) {
  Bytes h = {props, 0x00, 0x00, 0x80, 0x00};   // 8 MiB dictionary, as the packer writes
  for (int i = 0; i < 8; ++i) h.push_back((size >> (8 * i)) & 0xff);
  return h;
}

Bytes crafted(LzmaCraft& c, uint8_t props, uint64_t size) {
  Bytes p = header(props, size);
  const Bytes stream = c.finish();
  p.insert(p.end(), stream.begin(), stream.end());
  return p;
}

Bytes cut(Bytes b, size_t len) {
  b.resize(len);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes& standin = flow::standin_kernel();
  const Bytes mips = flow::sized_kernel(16 << 10);
  std::vector<std::pair<std::string, Bytes>> seeds;

  // What the packer makes, for a few properties (lc + lp from 0 to 12).
  const pack::LzmaProps props[] = {{1, 2, 2}, {0, 0, 0}, {3, 0, 2}, {8, 4, 4}, {0, 4, 0}};
  for (const auto& p : props) {
    const std::string tag = std::to_string(p.lc) + std::to_string(p.lp) + std::to_string(p.pb);
    seeds.push_back({"standin_" + tag, pack::encode_payload(standin, p)});
  }
  seeds.push_back({"mips_16k", pack::encode_payload(mips, pack::LzmaProps{})});

  // liblzma's streams end in the marker: once at the true size, once
  // behind a larger recorded size.
  seeds.push_back({"marker_mips", flow::payload_with_end_marker(mips, mips.size())});
  seeds.push_back({"marker_early", flow::payload_with_end_marker(standin, standin.size() + 4096)});

  {
    LzmaCraft c(3, 0, 2);
    c.end_marker();
    seeds.push_back({"only_marker", crafted(c, 0x5d, 100)});
  }
  {
    // Long matches from a few bytes of stream: big output, little input.
    LzmaCraft c(3, 0, 2);
    c.literals("MIPS");
    for (int i = 0; i < 200; ++i) c.match(4, 273);
    seeds.push_back({"long_matches", crafted(c, 0x5d, 4 + 200 * 273)});
  }
  {
    // A match of distance d after d bytes, then one after d - 1.
    LzmaCraft c(0, 1, 1);
    c.literals("abcdefgh");
    c.match(8, 10);
    seeds.push_back({"match_to_start", crafted(c, 0 + 9 * 1 + 45 * 1, 18)});
    LzmaCraft d(0, 1, 1);
    d.literals("abcdefg");
    d.match(8, 10);
    seeds.push_back({"match_before_start", crafted(d, 0 + 9 * 1 + 45 * 1, 17)});
  }
  {
    LzmaCraft c(3, 0, 2);
    c.short_rep();
    seeds.push_back({"short_rep_first", crafted(c, 0x5d, 10)});
    LzmaCraft r(3, 0, 2);
    r.long_rep(2, 5);
    seeds.push_back({"long_rep_first", crafted(r, 0x5d, 10)});
  }
  {
    // The end marker with a range code other than 0 behind it.
    LzmaCraft c(3, 0, 2);
    c.literals("abcdefgh");
    c.end_marker();
    Bytes p = crafted(c, 0x5d, 100);
    p.back() ^= 1;
    seeds.push_back({"marker_nonzero_code", p});
  }
  {
    // All bytes decoded, but the final normalisation needs the byte cut off.
    LzmaCraft c(0, 1, 1);
    for (size_t i = 0; !c.last_bit_normalised(); i++) c.literal(mips.at(i));
    const uint64_t size = c.output().size();
    const Bytes p = crafted(c, 0 + 9 * 1 + 45 * 1, size);
    seeds.push_back({"final_normalisation_cut", cut(p, p.size() - 1)});
  }
  const Bytes& good = flow::standin_payload();
  seeds.push_back({"header_only", cut(good, 13)});
  seeds.push_back({"range_start_only", cut(good, 18)});
  seeds.push_back({"short_of_header", cut(good, 12)});

  for (const auto& [name, bytes] : seeds) pack::write_file(dir + "/" + name, bytes);
  std::printf("fuzz_seeds: %zu seeds in %s\n", seeds.size(), dir.c_str());
  return 0;
}
