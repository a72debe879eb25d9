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

// A path as the file system resolves it: symlinks followed (a dangling one
// too), "." and ".." gone, so two spellings of one place compare equal.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); hops++) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  fs::path canonical = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

// Files, not strings: a hard link or a symlink to a file is that file.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return resolved(a) == resolved(b);
}

// No output may land on the input or on another output.
void check_outputs(const Options& o) {
  struct Named {
    std::string role, path;
  };
  const Named input = o.payload.empty() ? Named{"the kernel", o.kernel} : Named{"the --payload", o.payload};
  std::vector<Named> outputs = {{"--out-dir's loader.bin", o.out_dir + "/loader.bin"},
                                {"--out-dir's boot.elf", o.out_dir + "/boot.elf"}};
  if (!o.payload_out.empty())
    outputs.push_back({"--payload-out", o.payload_out});
  for (size_t i = 0; i < outputs.size(); i++) {
    const Named& out = outputs[i];
    if (same_file(out.path, input.path))
      throw UsageError(out.role + " " + out.path + " is " + input.role + " " + input.path +
                       ": an output must not overwrite an input");
    for (size_t j = 0; j < i; j++)
      if (same_file(out.path, outputs[j].path))
        throw UsageError(out.role + " " + out.path + " is " + outputs[j].role + " " + outputs[j].path +
                         ": each output needs a file of its own");
  }
}

// RAM from physical 0 to the decoder workspace's end, or 0 where the
// loader stops at the properties check, before any workspace.
uint64_t ram_needed(uint64_t image_size, const Bytes& payload) {
  if (payload.empty() || payload[0] >= 225)
    return 0;
  return workspace_end(uint32_t(image_size), payload[0] % 9, payload[0] % 45 / 9) - KSEG0;
}

// The raw image must end at or below LINK_ADDR, and RAM must reach from
// physical 0 to the decoder workspace's end. Each refusal names the true
// cause: RAM too small for the loader itself, a payload too large (which
// a better compression could mend), or an lc + lp too large. `kernel`
// names the kernel the payload was made from, "" for a --payload.
void check_fits(uint64_t head, const Bytes& payload, uint64_t ram_size, const std::string& kernel) {
  const uint64_t s = head + payload.size();
  const std::string image = "the raw image would be " + sized(s) + " bytes (code and texts " +
                            std::to_string(head) + ", payload " + std::to_string(payload.size()) + ")";
  const std::string cause = kernel.empty() ? "" : "kernel " + kernel + " does not compress enough: ";
  if (s > MAX_IMAGE_SIZE)
    throw Error(cause + image + ", above the limit " + sized(MAX_IMAGE_SIZE));
  const uint64_t need = ram_needed(s, payload);
  if (need <= ram_size)
    return;
  const std::string needs = "the boot needs " + sized(need) + " bytes of RAM, more than the " + sized(ram_size) +
                            " of --ram-size";
  // Even with no payload at all the loader's code, stack and workspace
  // lie above 0x81800000: no compression can help.
  if (workspace_end(uint32_t(head), 0, 0) - KSEG0 > ram_size)
    throw Error("RAM of " + sized(ram_size) + " bytes is too small for the loader itself, which runs at " +
                hex(LINK_ADDR) + ", physical " + hex(LINK_ADDR - KSEG0) + " (" +
                std::to_string((LINK_ADDR - KSEG0) >> 20) + " MiB): " + needs);
  if (workspace_end(uint32_t(s), 0, 0) - KSEG0 > ram_size)
    throw Error(cause + image + " and " + needs);
  const unsigned lc = payload[0] % 9, lp = payload[0] % 45 / 9;
  throw Error("decoder workspace (lc " + std::to_string(lc) + ", lp " + std::to_string(lp) + ") ends at " +
              hex(need + KSEG0) + ", physical " + sized(need) + ", beyond the RAM of " + sized(ram_size) +
              " bytes: " + (kernel.empty() ? "make the payload" : "pack") + " with a smaller lc + lp");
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
    try {
      for (Entry& e : entries_) keep(e);
      for (; placed_ < entries_.size(); placed_++) {
        const Entry& e = entries_[placed_];
        step("place " + e.name, e.dest + ": cannot put it in place",
             [&] { return rename(e.staged.c_str(), e.dest.c_str()) == 0; });
      }
    } catch (const Error&) {
      undo();
      throw;
    }
  }

 private:
  struct Entry {
    std::string name, dest, staged, old;
    bool kept = false;   // what stood at dest is at old
  };

  // What stands at an output is kept until every output is in place: as a
  // hard link, or, where the file system has none (vfat, exFAT), moved
  // aside in the same folder. A directory cannot be kept; the rename over
  // it fails.
  void keep(Entry& e) {
    struct stat st;
    if (lstat(e.dest.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
      return;
    if (!fails("link " + e.name) && link(e.dest.c_str(), e.old.c_str()) == 0) {
      e.kept = true;
      return;
    }
    step("move aside " + e.name, e.dest + ": cannot keep it while it is replaced",
         [&] { return rename(e.dest.c_str(), e.old.c_str()) == 0; });
    e.kept = true;
  }

  // Each output back as it was: the kept file in its place, or none.
  void undo() {
    for (size_t i = 0; i < entries_.size(); i++) {
      const Entry& e = entries_[i];
      if (e.kept)
        rename(e.old.c_str(), e.dest.c_str());
      else if (i < placed_)
        unlink(e.dest.c_str());
    }
  }

  bool fails(const std::string& name) const { return o_.fail_step && o_.fail_step(name); }

  template <class Action>
  void step(const std::string& name, const std::string& failure, Action action) {
    errno = 0;
    if (fails(name))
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
  size_t placed_ = 0;
};

}  // namespace

Summary pack_boot_image(const Options& o) {
  check_outputs(o);
  Bytes kernel, payload;
  if (!o.payload.empty()) {
    payload = read_input("payload", o.payload, "");
  } else {
    kernel = read_kernel(o.kernel);
    const std::string container = container_problem(kernel, o.kernel, o.tools.objcopy);
    if (!container.empty())
      throw Error("kernel " + o.kernel + " " + container);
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

  Summary summary;
  summary.kernel_size = kernel.size();
  summary.payload_size = payload.size();
  if (!payload.empty())
    summary.props = payload[0];
  if (payload.size() >= 5)
    summary.dict_size = uint32_t(payload[1] | payload[2] << 8 | payload[3] << 16 | uint32_t(payload[4]) << 24);
  summary.image_size = loader.size();
  summary.ram_needed = ram_needed(loader.size(), payload);
  return summary;
}

std::string summary_line(const Options& o, const Summary& s) {
  char ratio[32] = "";
  if (s.kernel_size)
    std::snprintf(ratio, sizeof ratio, " (%.1f%%)", 100.0 * double(s.payload_size) / double(s.kernel_size));
  std::string line = o.payload.empty()
                         ? "kernel " + o.kernel + ", " + std::to_string(s.kernel_size) + " bytes: payload " +
                               std::to_string(s.payload_size) + " bytes" + ratio
                         : "payload " + o.payload + ", " + std::to_string(s.payload_size) + " bytes";
  if (s.props < 225)
    line += ", lc " + std::to_string(s.props % 9) + " lp " + std::to_string(s.props % 45 / 9) + " pb " +
            std::to_string(s.props / 45);
  else
    line += ", properties byte " + std::to_string(s.props);
  line += ", dictionary " + hex(s.dict_size) + "; loader.bin " + std::to_string(s.image_size) + " bytes";
  if (s.ram_needed)
    line += "; the boot needs " + sized(s.ram_needed) + " bytes of RAM";
  return line;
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
