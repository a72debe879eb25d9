/*
 * Runs nm and size on ELF files and archives and turns their text into symbols, section sizes and
 * a map from symbol to archive member. Every query goes through output_of, which captures the
 * output in a file in the work directory and throws if the tool fails. The parsers split lines at
 * whitespace and skip those that do not fit the expected shape.
 */
#include "bench/loader_symbols.h"

#include <sstream>
#include <stdexcept>

#include "image/pack.h"

namespace bench {
namespace {

// stdout of a tool, or an exception with what it said.
std::string output_of(const std::vector<std::string>& argv, const std::string& work_dir) {
  // Each call reuses this name, so calls that run at the same time need different work
  // directories.
  const std::string log = work_dir + "/tool.out";
  int status = pack::run_tool(argv, log);
  pack::Bytes out = pack::read_file(log);
  std::string text(out.begin(), out.end());
  if (status != 0) throw std::runtime_error(argv[0] + " failed: " + text);
  return text;
}

// nm prints kseg0 addresses sign-extended to 64 bits.
uint32_t address(const std::string& hex) { return uint32_t(std::stoull(hex, nullptr, 16)); }

}  // namespace

std::vector<Symbol> read_symbols(const Binutils& tools, const std::string& elf, const std::string& work_dir) {
  std::istringstream in(output_of({tools.nm, "-S", "--defined-only", elf}, work_dir));
  std::vector<Symbol> symbols;
  std::string line;
  while (std::getline(in, line)) {
    // "addr [size] type name"
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string s; f >> s;) w.push_back(s);
    // Four words mean that nm printed a size; three mean it had none, which is stored as 0. Other
    // lines are dropped.
    if (w.size() == 4) symbols.push_back({w[3], address(w[0]), address(w[1])});
    else if (w.size() == 3) symbols.push_back({w[2], address(w[0]), 0});
  }
  return symbols;
}

uint32_t symbol_addr(const std::vector<Symbol>& symbols, const std::string& name) {
  for (const Symbol& s : symbols)
    if (s.name == name) return s.addr;
  throw std::runtime_error("symbol " + name + " is missing");
}

std::map<std::string, uint32_t> section_sizes(const Binutils& tools, const std::string& elf,
                                              const std::string& work_dir) {
  // size -A: a title, a header, then "name size addr" lines.
  std::istringstream in(output_of({tools.size, "-A", elf}, work_dir));
  std::map<std::string, uint32_t> sizes;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, size, addr;
    // The dot test comes before stoul, which would throw on the column header's word "size".
    if (f >> name >> size >> addr && name[0] == '.') sizes[name] = uint32_t(std::stoul(size));
  }
  return sizes;
}

std::map<std::string, std::string> defining_members(const Binutils& tools, const std::vector<std::string>& archives,
                                                    const std::string& work_dir) {
  std::vector<std::string> argv = {tools.nm, "-A", "--defined-only"};
  argv.insert(argv.end(), archives.begin(), archives.end());
  std::istringstream in(output_of(argv, work_dir));
  std::map<std::string, std::string> members;
  std::string line;
  while (std::getline(in, line)) {
    // "archive:member:addr type name"
    std::istringstream f(line);
    std::string where, type, name;
    // Blank lines have fewer than three words and end here.
    if (!(f >> where >> type >> name)) continue;
    // Colons are sought from the right, so one in the archive's path does no harm:
    // "libboot.a:decode.cpp.obj:80001000" gives "decode.cpp.obj".
    size_t addr_colon = where.rfind(':');
    if (addr_colon == std::string::npos || addr_colon == 0) continue;
    size_t member_colon = where.rfind(':', addr_colon - 1);
    if (member_colon == std::string::npos) continue;
    // emplace keeps the first entry, so the earlier definition wins when a name occurs twice.
    members.emplace(name, where.substr(member_colon + 1, addr_colon - member_colon - 1));
  }
  return members;
}

}  // namespace bench
