// What the bench reads from the linked images and the loader's libraries,
// through the cross binutils (nm, size).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Binutils {
  std::string ld, objcopy, nm, size;
};

struct Symbol {
  std::string name;
  uint32_t addr = 0, size = 0;
};

// The defined symbols of an ELF file, with their sizes (0 when it has none).
std::vector<Symbol> read_symbols(const Binutils& tools, const std::string& elf, const std::string& work_dir);

// The address of `name`; throws when it is missing.
uint32_t symbol_addr(const std::vector<Symbol>& symbols, const std::string& name);

// The size of each allocated section of an ELF file, by name.
std::map<std::string, uint32_t> section_sizes(const Binutils& tools, const std::string& elf,
                                              const std::string& work_dir);

// For each symbol that an archive defines, the member that defines it
// ("LzmaDec.c.obj"), over all `archives`.
std::map<std::string, std::string> defining_members(const Binutils& tools, const std::vector<std::string>& archives,
                                                    const std::string& work_dir);

}  // namespace bench
