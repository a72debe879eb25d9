// The packaging steps and their limits: read the kernel (or a prebuilt
// payload), make the payload, link loader.bin, wrap it, and put the outputs
// in place only when every step has passed.
#include "image/pack.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace pack {
namespace {

std::string sized(uint64_t v) { return std::to_string(v) + " (" + hex(v) + ")"; }

Bytes read_kernel(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw Error("kernel " + path + " is missing or not a file: it needs 1 to " + sized(MAX_KERNEL_SIZE) + " bytes");
  uint64_t size = fs::file_size(path, ec);
  if (ec)
    throw Error("kernel " + path + ": cannot read its size");
  if (size == 0)
    throw Error("kernel " + path + " is empty (0 bytes): it needs 1 to " + sized(MAX_KERNEL_SIZE) + " bytes");
  if (size > MAX_KERNEL_SIZE)
    throw Error("kernel " + path + " is " + sized(size) + " bytes, above the limit " + sized(MAX_KERNEL_SIZE) +
                ": it would overwrite the loader at 0x81800000");
  return read_file(path);
}

// The RAM the boot needs: from physical 0 up to the decoder workspace's end.
void check_workspace(const Bytes& loader, const Bytes& payload, uint64_t ram_size) {
  if (payload.empty() || payload[0] >= 225)
    return;   // the loader stops at the properties check, before any workspace
  unsigned lc = payload[0] % 9, lp = payload[0] % 45 / 9;
  uint64_t end = workspace_end(uint32_t(loader.size()), lc, lp);
  if (end - KSEG0 > ram_size)
    throw Error("decoder workspace (lc " + std::to_string(lc) + ", lp " + std::to_string(lp) + ") ends at " +
                hex(end) + ", physical " + sized(end - KSEG0) + ", beyond the RAM of " + sized(ram_size) +
                " bytes");
}

// A folder for the intermediate files, gone however the packaging ends.
struct WorkDir {
  std::string path;
  explicit WorkDir(const std::string& parent) {
    std::string name = parent + "/.vpack-XXXXXX";
    if (!mkdtemp(name.data()))
      throw Error(parent + ": cannot make a temporary folder");
    path = name;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void put_in_place(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec)
    throw Error("cannot rename " + from + " to " + to + ": " + ec.message());
}

}  // namespace

void pack_boot_image(const Options& o) {
  Bytes payload;
  if (!o.payload.empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(o.payload, ec))
      throw Error("payload " + o.payload + " is missing or not a file");
    payload = read_file(o.payload);
    std::string problem = o.check_payload ? payload_problem(payload) : "";
    if (!problem.empty())
      throw Error(o.payload + ": " + problem);
  } else {
    payload = encode_payload(read_kernel(o.kernel), o.props);
  }

  std::error_code ec;
  fs::create_directories(o.out_dir, ec);
  if (ec)
    throw Error(o.out_dir + ": cannot make the folder: " + ec.message());
  WorkDir work(o.out_dir);
  Bytes loader = link_loader(payload, o.tools, work.path);
  check_workspace(loader, payload, o.ram_size);

  write_file(work.path + "/loader.bin", loader);
  write_file(work.path + "/boot.elf", make_boot_elf(loader));
  // The payload copy is made beside its final name, so its rename stays on
  // one file system.
  const std::string payload_tmp =
      o.payload_out.empty() ? "" : o.payload_out + ".tmp" + std::to_string(getpid());
  try {
    if (!payload_tmp.empty())
      write_file(payload_tmp, payload);
    put_in_place(work.path + "/loader.bin", o.out_dir + "/loader.bin");
    put_in_place(work.path + "/boot.elf", o.out_dir + "/boot.elf");
    if (!payload_tmp.empty())
      put_in_place(payload_tmp, o.payload_out);
  } catch (const Error&) {
    if (!payload_tmp.empty())
      fs::remove(payload_tmp, ec);
    throw;
  }
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Error(path + ": cannot read");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out)
    throw Error(path + ": cannot write");
}

}  // namespace pack
