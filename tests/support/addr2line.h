// What addr2line says of an address that a run-time error report printed: the function and
// source line of each level of its in-line chain (the report's addresses are relative to the
// executable's load address, as addr2line expects).
#pragma once

#include <elf.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

inline std::string InlineChainAt(const std::string& program, const std::string& hex_address) {
    const std::string command = "addr2line -f -i -C -e " + program + " 0x" + hex_address;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 256> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get())) text += chunk.data();
    return text;
}

// The function addr2line names first for the address: the innermost level of the chain
// where the program has line tables, otherwise the one whose symbol holds the address.
inline std::string FunctionAt(const std::string& program, const std::string& hex_address) {
    const std::string chain = InlineChainAt(program, hex_address);
    return chain.substr(0, chain.find('\n'));
}

// Whether the program carries line tables (a .debug_line section), read from its ELF section
// headers. Release and MinSizeRel builds carry none: there addr2line names only the function
// whose symbol holds an address, neither the line nor the functions in-lined into it.
inline bool HasLineTables(const std::string& program) {
    std::ifstream file(program, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (sections.empty() || header.e_shstrndx >= sections.size() ||
        !file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return false;
    const Elf64_Shdr& names_section = sections[header.e_shstrndx];
    std::string names(names_section.sh_size, '\0');
    file.seekg(static_cast<std::streamoff>(names_section.sh_offset));
    if (!file.read(names.data(), static_cast<std::streamsize>(names.size()))) return false;
    for (const Elf64_Shdr& section : sections)
        if (section.sh_name < names.size() &&
            std::strcmp(names.c_str() + section.sh_name, ".debug_line") == 0)
            return true;
    return false;
}

// Whether addr2line puts the address in `function`: anywhere on its in-line chain where the
// program has line tables. Where it has none only the function whose symbol holds the address
// is known, and that may be `holder` instead: the caller that `function` is in-lined into, or
// the callee that fails for it where that one is not in-lined. Says which check it made.
inline bool AddressIsIn(const std::string& program, const std::string& hex_address,
                        const std::string& function, const std::string& holder = "") {
    if (HasLineTables(program))
        return InlineChainAt(program, hex_address).find(function) != std::string::npos;
    std::cout << program << " carries no line tables: the function holding $" << hex_address
              << " is checked, not its in-line chain\n";
    const std::string named = FunctionAt(program, hex_address);
    return named.find(function) != std::string::npos ||
           (!holder.empty() && named.find(holder) != std::string::npos);
}
