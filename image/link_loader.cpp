// The link of loader.bin: the payload becomes section .payload, ld places it
// behind the code and texts by image/loader.ld, objcopy cuts the stored bytes.
//
// The tools run from argument vectors, never through a shell, so no path
// or file name can change what runs.
#include "image/pack.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pack {

std::string hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
  return buf;
}

namespace {

// One tool step; a failure carries the tool's own words.
void run_step(const std::vector<std::string>& argv, const std::string& log) {
  int status = run_tool(argv, log);
  if (status == 0)
    return;
  std::string said;
  try {
    Bytes b = read_file(log);
    said.assign(b.begin(), b.end());
  } catch (const Error&) {
  }
  while (!said.empty() && said.back() == '\n')
    said.pop_back();
  throw Error(argv[0] + (status < 0 ? " did not run" : " failed (exit " + std::to_string(status) + ")") +
              (said.empty() ? "" : ": " + said));
}

std::vector<std::string> ld_command(const Tools& tools, const std::string& out,
                                    const std::string& payload_object) {
  std::vector<std::string> argv = {tools.ld, "-T", tools.lds, "--gc-sections", "-o", out, "--start-group"};
  argv.insert(argv.end(), tools.libs.begin(), tools.libs.end());
  argv.push_back("--end-group");
  if (!payload_object.empty())
    argv.push_back(payload_object);
  return argv;
}

Bytes link_and_cut(const Tools& tools, const std::string& dir, const std::string& name,
                   const std::string& payload_object) {
  const std::string elf = dir + "/" + name + ".elf", bin = dir + "/" + name + ".bin";
  const std::string log = dir + "/tool.log";
  run_step(ld_command(tools, elf, payload_object), log);
  run_step({tools.objcopy, "-O", "binary", elf, bin}, log);
  return read_file(bin);
}

}  // namespace

int run_tool(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0)
    return -1;
  int status;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

uint64_t loader_head_size(const Tools& tools, const std::string& work_dir) {
  return link_and_cut(tools, work_dir, "probe", "").size();
}

Bytes link_loader(const Bytes& payload, const Tools& tools, const std::string& work_dir) {
  // The link itself refuses an image that is too large, but only with the
  // limit; a first link without the payload gives the size of the code
  // and texts, so the refusal can name all three sizes.
  const uint64_t head = loader_head_size(tools, work_dir);
  const uint64_t s = head + payload.size();
  if (s > MAX_IMAGE_SIZE)
    throw Error("raw image would be " + std::to_string(s) + " bytes (" + hex(s) + ": code and texts " +
                std::to_string(head) + ", payload " + std::to_string(payload.size()) +
                "), above the limit 0x17a0000 (" + std::to_string(MAX_IMAGE_SIZE) + ")");

  const std::string lzma = work_dir + "/payload.lzma", object = work_dir + "/payload.o";
  write_file(lzma, payload);
  run_step({tools.objcopy, "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips",
            "--rename-section", ".data=.payload,alloc,load,readonly,contents", lzma, object},
           work_dir + "/tool.log");
  Bytes loader = link_and_cut(tools, work_dir, "linked", object);
  if (loader.size() != s)
    throw Error("loader.bin is " + std::to_string(loader.size()) + " bytes, expected " + std::to_string(s) +
                " (code and texts " + std::to_string(head) + ", payload " + std::to_string(payload.size()) +
                "): the link script no longer ends the image with the payload");
  return loader;
}

}  // namespace pack
