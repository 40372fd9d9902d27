// The linked image as the chip sees it: vector table, flash configuration field, section placement
// and the link-time symbols, read from the ELF file itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QT21H6_topology.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif
#ifndef MULCON_OBJECTS_DIR
#error "MULCON_OBJECTS_DIR must name the delivered object modules"
#endif

namespace {

struct Section {
    std::string name;
    uint32_t address; // run address
    uint32_t load;    // load address
    uint32_t size;
    bool allocated;
    bool loaded; // occupies flash
    std::vector<uint8_t> bytes;
};

// The sections (in file order), symbols and load addresses of one ELF file.
class ElfImage {
  public:
    explicit ElfImage(const std::string& path)
    {
        elf_version(EV_CURRENT);
        fd_ = open(path.c_str(), O_RDONLY);
        if (fd_ < 0 || (elf_ = elf_begin(fd_, ELF_C_READ, nullptr)) == nullptr) {
            return;
        }
        readSegments();
        readSections();
    }
    ~ElfImage()
    {
        if (elf_ != nullptr) {
            elf_end(elf_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return elf_ != nullptr && !sections_.empty(); }
    const std::vector<Section>& sections() const { return sections_; }
    const Section* section(const std::string& name) const
    {
        for (const Section& s : sections_) {
            if (s.name == name) {
                return &s;
            }
        }
        return nullptr;
    }
    // Names of the symbols an object module defines in its .data sections.
    const std::vector<std::string>& dataSymbols() const { return dataSymbols_; }
    std::optional<uint32_t> symbol(const std::string& name) const
    {
        const auto it = symbols_.find(name);
        return it == symbols_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    uint32_t word(uint32_t address) const
    {
        for (const Section& s : sections_) {
            if (s.loaded && address >= s.load && address + 4 <= s.load + s.size) {
                const uint8_t* p = &s.bytes[address - s.load];
                return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
            }
        }
        ADD_FAILURE() << "no flash content at " << std::hex << address;
        return 0;
    }

  private:
    void readSegments()
    {
        size_t count = 0;
        elf_getphdrnum(elf_, &count);
        for (size_t i = 0; i < count; ++i) {
            GElf_Phdr ph;
            if (gelf_getphdr(elf_, static_cast<int>(i), &ph) != nullptr && ph.p_type == PT_LOAD) {
                segments_.push_back(ph);
            }
        }
    }
    uint32_t loadAddressOf(const GElf_Shdr& sh) const
    {
        for (const GElf_Phdr& ph : segments_) {
            if (sh.sh_offset >= ph.p_offset && sh.sh_offset < ph.p_offset + ph.p_filesz) {
                return static_cast<uint32_t>(ph.p_paddr + (sh.sh_offset - ph.p_offset));
            }
        }
        return static_cast<uint32_t>(sh.sh_addr);
    }
    void readSections()
    {
        size_t names = 0;
        elf_getshdrstrndx(elf_, &names);
        names_ = names;
        for (Elf_Scn* scn = elf_nextscn(elf_, nullptr); scn != nullptr; scn = elf_nextscn(elf_, scn)) {
            GElf_Shdr sh;
            gelf_getshdr(scn, &sh);
            const char* name = elf_strptr(elf_, names, sh.sh_name);
            if (sh.sh_type == SHT_SYMTAB) {
                readSymbols(scn, sh);
            }
            Section s{name != nullptr ? name : "",
                      static_cast<uint32_t>(sh.sh_addr),
                      0,
                      static_cast<uint32_t>(sh.sh_size),
                      (sh.sh_flags & SHF_ALLOC) != 0,
                      (sh.sh_flags & SHF_ALLOC) != 0 && sh.sh_type != SHT_NOBITS,
                      {}};
            if (s.loaded) {
                s.load = loadAddressOf(sh);
                Elf_Data* data = elf_getdata(scn, nullptr);
                const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
                s.bytes.assign(bytes, bytes + data->d_size);
            }
            sections_.push_back(std::move(s));
        }
    }
    void readSymbols(Elf_Scn* scn, const GElf_Shdr& sh)
    {
        Elf_Data* data = elf_getdata(scn, nullptr);
        const size_t count = sh.sh_size / sh.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            gelf_getsym(data, static_cast<int>(i), &sym);
            const char* name = elf_strptr(elf_, sh.sh_link, sym.st_name);
            if (name == nullptr || *name == '\0') {
                continue;
            }
            symbols_.emplace(name, static_cast<uint32_t>(sym.st_value));
            GElf_Shdr home;
            Elf_Scn* scn = sym.st_shndx < SHN_LORESERVE ? elf_getscn(elf_, sym.st_shndx) : nullptr;
            if (scn != nullptr && gelf_getshdr(scn, &home) != nullptr && GELF_ST_TYPE(sym.st_info) == STT_OBJECT) {
                const char* section = elf_strptr(elf_, names_, home.sh_name);
                if (section != nullptr && std::string(section).rfind(".data", 0) == 0 && home.sh_size > 0) {
                    dataSymbols_.push_back(name);
                }
            }
        }
    }

    int fd_ = -1;
    Elf* elf_ = nullptr;
    std::vector<GElf_Phdr> segments_;
    std::vector<Section> sections_;
    std::map<std::string, uint32_t> symbols_;
    std::vector<std::string> dataSymbols_;
    size_t names_ = 0;
};

class ImageLayoutTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { image = new ElfImage(MULCON_IMAGE_PATH); }
    static void TearDownTestSuite() { delete image; }
    void SetUp() override { ASSERT_TRUE(image->ok()) << "cannot read " << MULCON_IMAGE_PATH; }
    uint32_t sym(const std::string& name)
    {
        const auto value = image->symbol(name);
        EXPECT_TRUE(value.has_value()) << name;
        return value.value_or(0xFFFFFFFFu);
    }
    static ElfImage* image;
};
ElfImage* ImageLayoutTest::image = nullptr;

TEST_F(ImageLayoutTest, VectorTableHoldsStackResetAndDefaultHandlers)
{
    EXPECT_EQ(image->word(0), 0x20000600u);
    EXPECT_EQ(image->word(4), sym("Reset_Handler") | 1u);
    const uint32_t defaultIsr = sym("DefaultISR") | 1u;
    int defaults = 0;
    for (uint32_t n = 2; n < 48; ++n) {
        const uint32_t w = image->word(4 * n);
        if ((n >= 4 && n <= 10) || n == 12 || n == 13) {
            EXPECT_EQ(w, 0u) << "reserved word " << n;
        } else if (n == 15) {
            EXPECT_EQ(w, sym("SysTick_Handler") | 1u) << "the time base defines the SysTick handler";
        } else {
            EXPECT_EQ(w, defaultIsr) << "word " << n;
            ++defaults;
        }
    }
    EXPECT_EQ(defaults, 36);
}

TEST_F(ImageLayoutTest, VectorTableFollowsTheTopology)
{
#define MULCON_SYSTEM_WORD(WORD, IRQN, HANDLER)                                                                        \
    EXPECT_EQ(image->word(4 * (WORD)), sym(#HANDLER "_Handler") | 1u) << #HANDLER;
#define MULCON_RESERVED_WORD(WORD) EXPECT_EQ(image->word(4 * (WORD)), 0u) << "reserved word " << (WORD);
#define MULCON_DEVICE_WORD(NAME, IRQ) EXPECT_EQ(image->word(4 * ((IRQ) + 16)), sym(#NAME "_IRQHandler") | 1u) << #NAME;
    QT21H6_SYSTEM_VECTORS(MULCON_SYSTEM_WORD, MULCON_RESERVED_WORD)
    QT21H6_INTERRUPTS(MULCON_DEVICE_WORD)
#undef MULCON_DEVICE_WORD
#undef MULCON_RESERVED_WORD
#undef MULCON_SYSTEM_WORD
}

TEST_F(ImageLayoutTest, FlashConfigurationFieldHasItsExactBytes)
{
    const Section* config = image->section(".flash_config");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->load, 0x400u);
    const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x3D, 0xFF, 0xFF};
    EXPECT_EQ(config->bytes, expected);
}

TEST_F(ImageLayoutTest, SectionsLieInOrderAtTheirPlaces)
{
    const char* const order[] = {".interrupts", ".flash_config", ".text", ".ARM",  ".m_interrupts_ram",
                                 ".data",       ".bss",          ".heap", ".stack"};
    uint32_t flashEnd = 0;
    uint32_t ramEnd = 0x1FFFFE00u;
    for (const char* name : order) {
        const Section* s = image->section(name);
        if (s == nullptr && std::string(name) == ".ARM") {
            continue; // only present when a linked routine carries unwind entries
        }
        ASSERT_NE(s, nullptr) << name;
        const bool inFlash = s->address < 0x8000u;
        if (inFlash) {
            EXPECT_GE(s->address, flashEnd) << name << " out of order";
            flashEnd = s->address + s->size;
        } else {
            EXPECT_GE(s->address, ramEnd) << name << " out of order";
            ramEnd = s->address + s->size;
        }
    }
    EXPECT_EQ(image->section(".interrupts")->address, 0u);
    EXPECT_EQ(image->section(".interrupts")->size, 0xC0u);
    EXPECT_EQ(image->section(".text")->address, 0x410u);
    EXPECT_EQ(image->section(".m_interrupts_ram")->address, 0x1FFFFE00u);
    EXPECT_EQ(image->section(".m_interrupts_ram")->size, 0x100u);
    EXPECT_FALSE(image->section(".m_interrupts_ram")->loaded) << "neither loaded nor zeroed";
    EXPECT_EQ(image->section(".data")->address, 0x1FFFFF00u);
    // The system registers no constructors or destructors.
    for (const char* name : {".init_array", ".fini_array", ".preinit_array"}) {
        const Section* s = image->section(name);
        EXPECT_TRUE(s == nullptr || s->size == 0) << name;
    }
    // The .data image follows the code in flash.
    EXPECT_GE(sym("__DATA_ROM"), flashEnd);
    if (image->section(".data")->size != 0) {
        EXPECT_EQ(image->section(".data")->load, sym("__DATA_ROM"));
    }
}

TEST_F(ImageLayoutTest, EverythingFitsTheFlashAndTheRam)
{
    for (const Section& s : image->sections()) {
        if (!s.allocated || s.size == 0) {
            continue;
        }
        if (s.loaded) {
            EXPECT_LE(s.load + s.size, 0x8000u) << s.name << " passes the flash";
        }
        if (s.address >= 0x1FFFFE00u) {
            EXPECT_LE(s.address + s.size, 0x20000600u) << s.name << " passes the RAM";
        } else {
            EXPECT_LE(s.address + s.size, 0x8000u) << s.name;
        }
    }
}

TEST_F(ImageLayoutTest, LinkTimeSymbolsHaveTheirValues)
{
    const struct {
        const char* name;
        uint32_t value;
    } fixed[] = {{"__VECTOR_TABLE", 0x0u},    {"__VECTOR_RAM", 0x1FFFFE00u}, {"__RAM_VECTOR_TABLE_SIZE_BYTES", 0x100u},
                 {"__DATA_RAM", 0x1FFFFF00u}, {"_mtb_start", 0x1FFFFF00u},   {"_mtb_end", 0x1FFFFF00u},
                 {"__StackTop", 0x20000600u}, {"__stack", 0x20000600u},      {"__StackLimit", 0x200005B0u},
                 {"text_end", 0x8000u}};
    for (const auto& f : fixed) {
        EXPECT_EQ(sym(f.name), f.value) << f.name;
    }
    EXPECT_EQ(sym("__DATA_ROM"), sym("__etext"));
    EXPECT_EQ(sym("__DATA_END"), sym("__DATA_ROM") + image->section(".data")->size);
    EXPECT_EQ(sym("__START_BSS"), sym("__bss_start__"));
    EXPECT_EQ(sym("__END_BSS"), sym("__bss_end__"));
    EXPECT_EQ(sym("__START_BSS"), image->section(".bss")->address);
    EXPECT_EQ(sym("__END_BSS"), image->section(".bss")->address + image->section(".bss")->size);
    // The heap is empty: end = __HeapLimit, 8-aligned behind .bss.
    EXPECT_EQ(sym("end"), sym("__HeapLimit"));
    EXPECT_EQ(sym("__HeapBase"), sym("end"));
    EXPECT_EQ(sym("end") % 8, 0u);
    EXPECT_GE(sym("end"), sym("__END_BSS"));
    EXPECT_LT(sym("end") - sym("__END_BSS"), 8u);
}

// .data holds only the C library's objects: an initialised variable of a module (such as the
// core clock variable, which nothing in the image reads) must not be linked.
TEST_F(ImageLayoutTest, NoInitialisedDataOfTheSystemIsLinked)
{
    const Section* data = image->section(".data");
    ASSERT_NE(data, nullptr);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MULCON_OBJECTS_DIR)) {
        ElfImage object(entry.path().string());
        ASSERT_TRUE(object.ok()) << entry.path();
        for (const std::string& name : object.dataSymbols()) {
            ++checked;
            const auto address = image->symbol(name);
            EXPECT_FALSE(address && *address >= data->address && *address < data->address + data->size)
                << name << " of " << entry.path().filename() << " lies in the image's .data";
        }
    }
    EXPECT_GT(checked, 0) << "SystemCoreClock is initialised data of system_QT21H6";
}

// The image converts numbers with the system's own heap-free strtod: none of the C library's
// conversion or big-number routines, and no allocator, is linked.
TEST_F(ImageLayoutTest, LinksTheOwnConversionAndNoAllocator)
{
    ASSERT_TRUE(image->symbol("strtod").has_value());
    EXPECT_EQ(image->symbol("strtod"), image->symbol("zmt_strtod"));
    for (const char* name : {"_strtod_r", "_Balloc", "__multiply", "__mdiff", "_dtoa_r", "malloc", "_malloc_r", "_sbrk",
                             "__sfp", "fiprintf"}) {
        EXPECT_FALSE(image->symbol(name).has_value()) << name << " is linked";
    }
}

} // namespace
