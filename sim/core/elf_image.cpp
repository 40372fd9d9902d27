#include "elf_image.h"
#include "hex_text.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mulcon::sim {
namespace {

bool inRegion(uint64_t first, uint64_t size, uint32_t base, uint32_t end)
{
    return first >= base && first <= end && size <= end - first;
}

bool inMemory(uint64_t first, uint64_t size)
{
    return inRegion(first, size, ElfImage::kFlashBase, ElfImage::kFlashEnd) ||
           inRegion(first, size, ElfImage::kRamBase, ElfImage::kRamEnd);
}

// "0x00000410, 14920 bytes"
std::string span(uint64_t address, uint64_t size)
{
    return hex(address) + ", " + std::to_string(size) + " bytes";
}

std::string demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

class ElfFile {
  public:
    explicit ElfFile(const std::string& path) : path_(path)
    {
        // Without O_NONBLOCK a FIFO would block here until a writer came.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            fail(std::strerror(errno));
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            release();
            fail("not a regular file");
        }
        elf_version(EV_CURRENT);
        elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
        if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) {
            release(); // no destructor runs for an object whose constructor throws
            fail("not an ELF file");
        }
    }
    ~ElfFile() { release(); }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    [[noreturn]] void fail(const std::string& why) const { throw ImageError(path_ + ": " + why); }
    Elf* elf() const { return elf_; }

  private:
    void release()
    {
        if (elf_ != nullptr) {
            elf_end(elf_);
            elf_ = nullptr;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    std::string path_;
    int fd_ = -1;
    Elf* elf_ = nullptr;
};

void checkHeader(const ElfFile& file)
{
    const char* ident = elf_getident(file.elf(), nullptr);
    if (ident == nullptr) {
        file.fail("not an ELF file");
    }
    if (ident[EI_CLASS] != ELFCLASS32) {
        file.fail("not a 32-bit ELF file (the QT21H6 is a 32-bit core)");
    }
    if (ident[EI_DATA] != ELFDATA2LSB) {
        file.fail("not a little-endian ELF file");
    }
    GElf_Ehdr header;
    if (gelf_getehdr(file.elf(), &header) == nullptr) {
        file.fail("unreadable ELF header");
    }
    if (header.e_machine != EM_ARM) {
        file.fail("built for ELF machine " + std::to_string(header.e_machine) + ", not ARM");
    }
    if (header.e_type != ET_EXEC) {
        file.fail("not an executable (a relocatable object or a shared library)");
    }
}

// A loadable segment's bytes must come from the file (of `fileSize` bytes) and, like the memory it
// occupies, lie in the flash or the RAM.
void checkSegment(const ElfFile& file, const GElf_Phdr& ph, const std::string& name, size_t fileSize)
{
    if (ph.p_filesz > ph.p_memsz) {
        file.fail(name + " holds " + std::to_string(ph.p_filesz) + " bytes in the file but only " +
                  std::to_string(ph.p_memsz) + " in memory");
    }
    if (!inMemory(ph.p_vaddr, ph.p_memsz)) {
        file.fail(name + " (" + span(ph.p_vaddr, ph.p_memsz) + ") lies outside the flash and the RAM");
    }
    if (!inMemory(ph.p_paddr, ph.p_filesz)) {
        file.fail(name + " (load address " + span(ph.p_paddr, ph.p_filesz) + ") lies outside the flash and the RAM");
    }
    if (ph.p_filesz != 0 && (ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset)) {
        file.fail(name + " (" + std::to_string(ph.p_filesz) + " bytes from file offset " + std::to_string(ph.p_offset) +
                  ") runs past the end of the file (" + std::to_string(fileSize) + " bytes)");
    }
}

} // namespace

ElfImage ElfImage::load(const std::string& path)
{
    ElfFile file(path);
    checkHeader(file);
    ElfImage image;
    image.path_ = path;

    size_t count = 0;
    if (elf_getphdrnum(file.elf(), &count) != 0) {
        file.fail("unreadable program headers");
    }
    size_t fileSize = 0;
    const char* raw = elf_rawfile(file.elf(), &fileSize);
    std::vector<size_t> headerOf; // of each placed segment
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(file.elf(), static_cast<int>(i), &ph) == nullptr) {
            file.fail("unreadable program header " + std::to_string(i));
        }
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) {
            continue;
        }
        const std::string name = "segment " + std::to_string(i);
        checkSegment(file, ph, name, raw != nullptr ? fileSize : 0);
        const auto paddr = static_cast<uint32_t>(ph.p_paddr);
        const auto vaddr = static_cast<uint32_t>(ph.p_vaddr);
        if (inRegion(vaddr, ph.p_memsz, kRamBase, kRamEnd)) {
            image.ramInUseEnd_ = std::max(image.ramInUseEnd_, static_cast<uint32_t>(vaddr + ph.p_memsz));
        }
        if (ph.p_filesz == 0) {
            continue;
        }
        // A later segment would overwrite an earlier one's bytes.
        for (size_t k = 0; k < image.segments_.size(); ++k) {
            const Segment& other = image.segments_[k];
            if (paddr < other.address + other.bytes.size() && other.address < paddr + ph.p_filesz) {
                file.fail(name + " (load address " + span(paddr, ph.p_filesz) + ") overlaps segment " +
                          std::to_string(headerOf[k]) + " (load address " + span(other.address, other.bytes.size()) +
                          ")");
            }
        }
        const auto* first = reinterpret_cast<const uint8_t*>(raw + ph.p_offset);
        image.segments_.push_back(Segment{paddr, std::vector<uint8_t>(first, first + ph.p_filesz)});
        headerOf.push_back(i);
    }
    const bool hasVectors = std::any_of(image.segments_.begin(), image.segments_.end(), [](const Segment& s) {
        return s.address == kFlashBase && s.bytes.size() >= 8;
    });
    if (!hasVectors) {
        file.fail("no vector table at address 0 (no loadable segment starts there)");
    }

    std::vector<bool> weak;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(file.elf(), section)) != nullptr) {
        GElf_Shdr sh;
        if (gelf_getshdr(section, &sh) == nullptr || sh.sh_type != SHT_SYMTAB) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        const size_t symbols = sh.sh_entsize != 0 ? sh.sh_size / sh.sh_entsize : 0;
        for (size_t i = 0; data != nullptr && i < symbols; ++i) {
            GElf_Sym sym;
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) {
                continue;
            }
            const int type = GELF_ST_TYPE(sym.st_info);
            const char* name = elf_strptr(file.elf(), sh.sh_link, sym.st_name);
            if (name != nullptr && *name != '\0' && *name != '$' && type == STT_NOTYPE) {
                image.layoutSymbols_.emplace(name, static_cast<uint32_t>(sym.st_value));
            }
            if (name == nullptr || *name == '\0' || *name == '$' || (type != STT_FUNC && type != STT_OBJECT)) {
                continue;
            }
            const bool function = type == STT_FUNC;
            const auto address = static_cast<uint32_t>(sym.st_value) & (function ? ~1u : ~0u);
            image.symbols_.push_back(
                Symbol{name, demangled(name), address, static_cast<uint32_t>(sym.st_size), function});
            weak.push_back(GELF_ST_BIND(sym.st_info) == STB_WEAK);
        }
    }
    // Functions before objects, so an address inside code names its function. The handler names of
    // the vector table are aliases of one default handler: a strong name, then one that is not a
    // handler name, is that function's own.
    std::vector<size_t> order(image.symbols_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto rank = [&](size_t i) {
        const Symbol& s = image.symbols_[i];
        const bool handlerName = s.name.size() >= 7 && s.name.compare(s.name.size() - 7, 7, "Handler") == 0;
        return (s.function ? 0 : 4) + (weak[i] ? 2 : 0) + (handlerName ? 1 : 0);
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    std::vector<Symbol> sorted;
    for (size_t i : order) {
        sorted.push_back(std::move(image.symbols_[i]));
    }
    image.symbols_ = std::move(sorted);
    return image;
}

const Symbol* ElfImage::symbolAt(uint32_t address) const
{
    for (const Symbol& s : symbols_) {
        if (address >= s.address && (address - s.address < s.size || (s.size == 0 && address == s.address))) {
            return &s;
        }
    }
    return nullptr;
}

std::optional<uint32_t> ElfImage::layoutSymbol(const std::string& name) const
{
    const auto it = layoutSymbols_.find(name);
    return it == layoutSymbols_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
}

const Symbol* ElfImage::find(const std::string& name) const
{
    for (const Symbol& s : symbols_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

std::string ElfImage::describe(uint32_t address) const
{
    const Symbol* s = symbolAt(address);
    return s != nullptr ? hex(address) + " (" + s->display + ")" : hex(address);
}

} // namespace mulcon::sim
