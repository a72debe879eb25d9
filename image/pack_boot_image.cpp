// The packaging steps and their limits: read the kernel (or a prebuilt
// payload), make and check the payload, link loader.bin, wrap it, and put
// the outputs in place only when every step has passed.
#include "image/pack.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace pack {
namespace {

std::string sized(uint64_t v) { return std::to_string(v) + " (" + hex(v) + ")"; }

std::string reason() { return std::strerror(errno); }

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "of another kind";
}

// An input file: missing, not a regular file and unreadable each say so.
Bytes read_input(const std::string& what, const std::string& path, const std::string& needs) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      throw Error(what + " " + path + " does not exist");
    throw Error(what + " " + path + " cannot be read: " + reason());
  }
  if (!S_ISREG(st.st_mode))
    throw Error(what + " " + path + " is " + file_kind(st.st_mode) + ", not a regular file" + needs);
  return read_file(path);
}

Bytes read_kernel(const std::string& path) {
  const std::string needs = ": it needs 1 to " + sized(MAX_KERNEL_SIZE) + " bytes";
  Bytes kernel = read_input("kernel", path, needs);
  if (kernel.empty())
    throw Error("kernel " + path + " is empty (0 bytes)" + needs);
  if (kernel.size() > MAX_KERNEL_SIZE)
    throw Error("kernel " + path + " is " + sized(kernel.size()) + " bytes, above the limit " +
                sized(MAX_KERNEL_SIZE) + ": it would overwrite the loader at 0x81800000");
  return kernel;
}

// The raw image must end at or below LINK_ADDR, and RAM must reach from
// physical 0 to the decoder workspace's end. `kernel` names the kernel the
// payload was made from, "" for a --payload.
void check_fits(uint64_t head, const Bytes& payload, uint64_t ram_size, const std::string& kernel) {
  const uint64_t s = head + payload.size();
  const std::string image = "the raw image would be " + sized(s) + " bytes (code and texts " +
                            std::to_string(head) + ", payload " + std::to_string(payload.size()) + ")";
  const std::string cause = kernel.empty() ? "" : "kernel " + kernel + " does not compress enough: ";
  if (s > MAX_IMAGE_SIZE)
    throw Error(cause + image + ", above the limit " + sized(MAX_IMAGE_SIZE));
  if (payload.empty() || payload[0] >= 225)
    return;   // the loader stops at the properties check, before any workspace
  const unsigned lc = payload[0] % 9, lp = payload[0] % 45 / 9;
  const uint64_t need = workspace_end(uint32_t(s), lc, lp) - KSEG0;
  if (need <= ram_size)
    return;
  // Only the image's size, not lc and lp, when even lc 0, lp 0 won't fit.
  if (workspace_end(uint32_t(s), 0, 0) - KSEG0 > ram_size)
    throw Error(cause + image + " and the boot would need " + sized(need) + " bytes of RAM, more than the " +
                sized(ram_size) + " of --ram-size");
  throw Error("decoder workspace (lc " + std::to_string(lc) + ", lp " + std::to_string(lp) + ") ends at " +
              hex(need + KSEG0) + ", physical " + sized(need) + ", beyond the RAM of " + sized(ram_size) +
              " bytes: pack with a smaller lc + lp");
}

// A folder for the intermediate files, gone however the packaging ends.
struct WorkDir {
  std::string path;
  WorkDir(const std::string& parent, const std::string& output) {
    std::string name = (parent.empty() ? "." : parent) + "/.vpack-XXXXXX";
    if (!mkdtemp(name.data()))
      throw Error(output + ": cannot make a temporary folder in " + (parent.empty() ? "." : parent) + ": " +
                  reason());
    path = name;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The folders of --out-dir that the packaging made, removed again unless
// it succeeds.
struct MadeDirs {
  std::vector<fs::path> made;   // deepest first
  bool keep = false;
  explicit MadeDirs(const std::string& dir) {
    std::error_code ec;
    for (fs::path p = fs::absolute(dir).lexically_normal(); p != p.parent_path() && !fs::exists(p, ec);
         p = p.parent_path())
      made.push_back(p);
    fs::create_directories(dir, ec);
    if (ec)
      throw Error("--out-dir " + dir + ": cannot make it: " + ec.message());
  }
  ~MadeDirs() {
    std::error_code ec;
    if (!keep)
      for (const fs::path& p : made) fs::remove(p, ec);
  }
};

// The final write: each output staged in a work folder beside it, then
// renamed into place. What stood there before is kept as a hard link in
// the same folder, so a failure part way renames it back.
class Outputs {
 public:
  explicit Outputs(const Options& o) : o_(o) {}

  void stage(const std::string& name, const std::string& dest, const std::string& work, const Bytes& bytes) {
    Entry e{name, dest, work + "/" + name, work + "/" + name + ".old"};
    step("write " + name, dest + ": cannot write it", [&] { return write_bytes(e.staged, bytes); });
    entries_.push_back(e);
  }

  void commit() {
    for (Entry& e : entries_) {
      struct stat st;
      // A directory cannot be kept this way; the rename over it fails.
      if (lstat(e.dest.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        step("keep " + e.name, e.dest + ": cannot keep a link to it while it is replaced",
             [&] { return link(e.dest.c_str(), e.old.c_str()) == 0; });
        e.kept = true;
      }
    }
    size_t placed = 0;
    try {
      for (; placed < entries_.size(); placed++) {
        const Entry& e = entries_[placed];
        step("place " + e.name, e.dest + ": cannot put it in place",
             [&] { return rename(e.staged.c_str(), e.dest.c_str()) == 0; });
      }
    } catch (const Error&) {
      while (placed-- > 0) {
        const Entry& e = entries_[placed];
        if (e.kept)
          rename(e.old.c_str(), e.dest.c_str());
        else
          unlink(e.dest.c_str());
      }
      throw;
    }
  }

 private:
  struct Entry {
    std::string name, dest, staged, old;
    bool kept = false;
  };

  template <class Action>
  void step(const std::string& name, const std::string& failure, Action action) {
    errno = 0;
    if (o_.fail_step && o_.fail_step(name))
      errno = ENOSPC;
    else if (action())
      return;
    throw Error(failure + ": " + reason());
  }

  static bool write_bytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

  const Options& o_;
  std::vector<Entry> entries_;
};

}  // namespace

void pack_boot_image(const Options& o) {
  Bytes kernel, payload;
  if (!o.payload.empty()) {
    payload = read_input("payload", o.payload, "");
  } else {
    kernel = read_kernel(o.kernel);
    payload = encode_payload(kernel, o.props);
  }
  if (o.check_payload) {
    std::string problem = boot_problem(payload, kernel.empty() ? nullptr : &kernel);
    if (!problem.empty())
      throw Error((o.payload.empty() ? "kernel " + o.kernel : o.payload) + ": " + problem);
  }

  MadeDirs out_dir(o.out_dir);
  WorkDir work(o.out_dir, o.out_dir);
  check_fits(loader_head_size(o.tools, work.path), payload, o.ram_size, o.payload.empty() ? o.kernel : "");
  Bytes loader = link_loader(payload, o.tools, work.path);

  Outputs outputs(o);
  outputs.stage("loader.bin", o.out_dir + "/loader.bin", work.path, loader);
  outputs.stage("boot.elf", o.out_dir + "/boot.elf", work.path, make_boot_elf(loader));
  // The payload's own work folder lies beside it, so its rename stays on
  // one file system.
  std::unique_ptr<WorkDir> payload_work;
  if (!o.payload_out.empty()) {
    payload_work = std::make_unique<WorkDir>(fs::path(o.payload_out).parent_path().string(), o.payload_out);
    outputs.stage("payload", o.payload_out, payload_work->path, payload);
  }
  outputs.commit();
  out_dir.keep = true;
}

Bytes read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    throw Error(path + ": cannot read: " + reason());
  Bytes bytes;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f);
  const std::string why = reason();
  std::fclose(f);
  if (failed)
    throw Error(path + ": cannot read: " + why);
  return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok)
    throw Error(path + ": cannot write: " + reason());
}

}  // namespace pack
