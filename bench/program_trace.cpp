#include "bench/program_trace.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// The offset in the file of the code of the first function whose symbol starts with one of the
// prefixes (the address a probe takes); 0 when there is none.
uint64_t CodeOffset(const std::vector<char>& elf, const std::vector<std::string>& prefixes) {
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64) {
        return 0;
    }
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    const auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= elf.size()) std::memcpy(&sh, elf.data() + at, sizeof sh);
        return sh;
    };
    uint64_t address = 0;
    for (size_t i = 0; i < eh.e_shnum && address == 0; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_SYMTAB && symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr names = section(symbols.sh_link);
        for (uint64_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size &&
                                              at + sizeof(Elf64_Sym) <= elf.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, elf.data() + at, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
            const uint64_t name_at = names.sh_offset + sym.st_name;
            if (name_at >= elf.size()) continue;
            const char* name = elf.data() + name_at;
            const size_t room = elf.size() - name_at;
            for (const std::string& prefix : prefixes) {
                if (strnlen(name, room) >= prefix.size() && std::strncmp(name, prefix.c_str(), prefix.size()) == 0) {
                    address = sym.st_value;
                }
            }
            if (address != 0) break;
        }
    }
    if (address == 0) return 0;
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        const size_t at = eh.e_phoff + i * eh.e_phentsize;
        if (at + sizeof ph > elf.size()) break;
        std::memcpy(&ph, elf.data() + at, sizeof ph);
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && address >= ph.p_vaddr &&
            address < ph.p_vaddr + ph.p_memsz) {
            return address - ph.p_vaddr + ph.p_offset;
        }
    }
    return 0;
}

std::string Hex(uint64_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
}

// The events recorded, as (group, name).
const std::pair<const char*, const char*> kSystemEvents[] = {
    {"sched", "sched_switch"}, {"syscalls", "sys_exit_writev"}, {"syscalls", "sys_exit_sendmsg"}};

}  // namespace

bool ProgramTrace::Write(const std::string& file, const std::string& text, bool append) const {
    const int fd = open(file.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

void ProgramTrace::EnableAll(bool on) const {
    const std::string events = instance_ + "/events/";
    for (const auto& [group, name] : kSystemEvents) Write(events + group + "/" + name + "/enable", on ? "1" : "0");
    for (const char* probe : {"first", "line"}) Write(events + group_ + "/" + probe + "/enable", on ? "1" : "0");
}

// A bench that was killed left its record recording (the system's switches and writes, filtered
// by a thread id that a later process may get) and its probes set: both go, for every bench that
// is no longer running.
void ProgramTrace::RemoveLeftovers() const {
    constexpr char kPrefix[] = "bench_memory_window_";
    const auto dead = [&](const std::string& group) {
        if (group.rfind(kPrefix, 0) != 0) return false;
        const long pid = std::strtol(group.c_str() + sizeof kPrefix - 1, nullptr, 10);
        return pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    };
    if (DIR* dir = opendir((root_ + "/instances").c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string group = entry->d_name;
            if (!dead(group)) continue;
            const std::string instance = root_ + "/instances/" + group;
            Write(instance + "/tracing_on", "0");
            Write(instance + "/events/enable", "0");
            rmdir(instance.c_str());
        }
        closedir(dir);
    }
    std::ifstream in(root_ + "/uprobe_events");
    std::vector<std::string> removals;
    for (std::string line; std::getline(in, line);) {
        // "p:GROUP/NAME PATH:OFFSET"
        const size_t colon = line.find(':'), slash = line.find('/'), space = line.find(' ');
        if (colon < slash && slash < space && space != std::string::npos &&
            dead(line.substr(colon + 1, slash - colon - 1))) {
            removals.push_back("-:" + line.substr(colon + 1, space - colon - 1) + "\n");
        }
    }
    for (const std::string& removal : removals) Write(root_ + "/uprobe_events", removal, true);
}

bool ProgramTrace::Open(const std::string& binary, std::string* why) {
    for (const char* dir : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"}) {
        if (access((std::string(dir) + "/uprobe_events").c_str(), W_OK) == 0) {
            root_ = dir;
            break;
        }
    }
    if (root_.empty()) {
        *why = "the tracer's file system is not there or not writable (needs root)";
        return false;
    }
    RemoveLeftovers();
    std::ifstream in(binary, std::ios::binary);
    const std::vector<char> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint64_t first = CodeOffset(elf, {"_ZN2kp13StayOnThisCpuC2Ev", "_ZN2kp13StayOnThisCpuC1Ev"});
    const uint64_t line = CodeOffset(elf, {"_Z9passtringRK"});
    if (first == 0 || line == 0) {
        *why = "the program's symbols kp::StayOnThisCpu::StayOnThisCpu() and passtring() were not found";
        return false;
    }
    group_ = "bench_memory_window_" + std::to_string(getpid());
    if (!Write(root_ + "/uprobe_events",
               "p:" + group_ + "/first " + binary + ":" + Hex(first) + "\np:" + group_ + "/line " + binary + ":" +
                   Hex(line) + "\n",
               true)) {
        *why = "the probes could not be set";
        return false;
    }
    probes_ = true;
    instance_ = root_ + "/instances/" + group_;
    if (mkdir(instance_.c_str(), 0700) != 0) {
        *why = "no record of our own could be made";
        instance_.clear();
        return false;
    }
    Write(instance_ + "/tracing_on", "0");
    Write(instance_ + "/buffer_size_kb", "4096");
    return true;
}

bool ProgramTrace::Begin(pid_t tid) {
    if (instance_.empty()) return false;
    const std::string events = instance_ + "/events/";
    const std::string pid = std::to_string(tid);
    bool ok = Write(events + "sched/sched_switch/filter", "prev_pid == " + pid);
    for (const char* call : {"sys_exit_writev", "sys_exit_sendmsg"}) {
        ok = Write(events + "syscalls/" + call + "/filter", "common_pid == " + pid) && ok;
    }
    for (const char* probe : {"first", "line"}) {
        ok = Write(events + group_ + "/" + probe + "/filter", "common_pid == " + pid) && ok;
    }
    Write(instance_ + "/trace", "");  // an empty record
    EnableAll(true);
    return Write(instance_ + "/tracing_on", "1") && ok;
}

std::vector<PassSpan> ProgramTrace::End(long long* all_bytes) {
    std::vector<PassSpan> spans;
    *all_bytes = 0;
    if (instance_.empty()) return spans;
    Write(instance_ + "/tracing_on", "0");
    EnableAll(false);
    std::ifstream in(instance_ + "/trace");
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.find(": first: ") != std::string::npos) {
            spans.emplace_back();
            inside = true;
        } else if (line.find(": line: ") != std::string::npos) {
            inside = false;
        } else if (const size_t at = line.find("prev_state="); at != std::string::npos) {
            if (inside && line[at + 11] != 'R') ++spans.back().voluntary;  // not preempted: asleep
        } else if (const size_t arrow = line.find(" -> 0x"); arrow != std::string::npos) {
            const long long ret = static_cast<long long>(std::strtoull(line.c_str() + arrow + 6, nullptr, 16));
            if (ret > 0) {
                *all_bytes += ret;
                if (inside) spans.back().bytes += ret;
            }
        }
    }
    Write(instance_ + "/trace", "");
    return spans;
}

ProgramTrace::~ProgramTrace() {
    if (!instance_.empty()) {
        Write(instance_ + "/tracing_on", "0");
        EnableAll(false);
        rmdir(instance_.c_str());
    }
    if (probes_) Write(root_ + "/uprobe_events", "-:" + group_ + "/first\n-:" + group_ + "/line\n", true);
}
