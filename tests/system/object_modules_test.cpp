// The delivered object modules: each one exists under its module name, is a relocatable ARM object,
// and defines its entry points and globals under their plain C names (a lost extern "C" would
// leave only a mangled name), read with libelf.
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#ifndef MULCON_OBJECTS_DIR
#error "MULCON_OBJECTS_DIR must name the delivered object modules"
#endif

namespace {

struct Module {
    const char* name;
    std::vector<const char*> functions;
    std::vector<const char*> objects;
};

const Module kModules[] = {
    {"zmt_sim_hal_QT21H6",
     {"CLOCK_HAL_SetOutDiv", "CLOCK_HAL_GetOutDiv", "SIM_HAL_SetAdcTriggerModeOneStep",
      "SIM_HAL_SetTpmExternalClkPinSelMode", "SIM_HAL_GetTpmExternalClkPinSelMode"},
     {}},
    {"zmt_mcglite_hal_modes",
     {"CLOCK_HAL_GetMode", "CLOCK_HAL_SetHircMode", "CLOCK_HAL_SetLircMode", "CLOCK_HAL_SetExtMode"},
     {}},
    {"zmt_mcglite_hal",
     {"CLOCK_HAL_GetLircClk", "CLOCK_HAL_GetLircDiv1Clk", "CLOCK_HAL_GetInternalRefClk", "CLOCK_HAL_GetOutClk",
      "CLOCK_HAL_GetPeripheralClk"},
     {"g_xtal0ClkFreq", "g_xtalRtcClkFreq"}},
    {"zmt_osc_hal", {"OSC_HAL_SetCapacitor"}, {}},
    {"system_QT21H6", {"SystemInit", "SystemCoreClockUpdate"}, {"SystemCoreClock"}},
    {"zmt_interrupt_manager",
     {"INT_SYS_InstallHandler", "INT_SYS_DisableIRQGlobal", "INT_SYS_EnableIRQGlobal"},
     {"g_interruptDisableCount"}},
    {"zmt_misc_utilities", {"_sbrk", "assert_func"}, {}},
    {"tickbase", {"OSA_TimeInit", "SysTick_Handler", "OSA_TimeGetMsec", "OSA_TimeDiff"}, {}},
    {"zmt_port_hal", {"PORT_HAL_SetLowGlobalPinCtrl", "PORT_HAL_SetHighGlobalPinCtrl"}, {}},
    {"VQ_low_level_init", {"VQ_low_level_init"}, {}},
    {"main", {"main"}, {}},
};

struct ObjectFile {
    bool opened = false;
    GElf_Half type = ET_NONE;
    GElf_Half machine = EM_NONE;
    std::map<std::string, unsigned char> defined; // global or weak symbol -> ELF symbol type
};

ObjectFile readObject(const std::string& path)
{
    ObjectFile file;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return file;
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Ehdr header;
    if (elf != nullptr && elf_kind(elf) == ELF_K_ELF && gelf_getehdr(elf, &header) != nullptr) {
        file.opened = true;
        file.type = header.e_type;
        file.machine = header.e_machine;
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
            GElf_Shdr section;
            if (gelf_getshdr(scn, &section) == nullptr || section.sh_type != SHT_SYMTAB) {
                continue;
            }
            Elf_Data* data = elf_getdata(scn, nullptr);
            const size_t count = section.sh_entsize != 0 ? section.sh_size / section.sh_entsize : 0;
            for (size_t i = 0; i < count; ++i) {
                GElf_Sym sym;
                if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr || sym.st_shndx == SHN_UNDEF) {
                    continue;
                }
                const unsigned char bind = GELF_ST_BIND(sym.st_info);
                if (bind == STB_GLOBAL || bind == STB_WEAK) {
                    file.defined[elf_strptr(elf, section.sh_link, sym.st_name)] = GELF_ST_TYPE(sym.st_info);
                }
            }
        }
    }
    if (elf != nullptr) {
        elf_end(elf);
    }
    close(fd);
    return file;
}

class ObjectModule : public testing::TestWithParam<Module> {
  protected:
    static void SetUpTestSuite() { ASSERT_NE(elf_version(EV_CURRENT), EV_NONE); }
};

TEST_P(ObjectModule, IsARelocatableArmObjectExportingItsCEntryPoints)
{
    const Module& m = GetParam();
    const ObjectFile file = readObject(std::string(MULCON_OBJECTS_DIR) + "/" + m.name + ".o");
    ASSERT_TRUE(file.opened) << m.name << ".o is missing or not an ELF file";
    EXPECT_EQ(file.type, ET_REL);
    EXPECT_EQ(file.machine, EM_ARM);
    for (const char* name : m.functions) {
        const auto it = file.defined.find(name);
        ASSERT_NE(it, file.defined.end()) << name << " is not defined under its C name";
        EXPECT_EQ(it->second, STT_FUNC) << name;
    }
    for (const char* name : m.objects) {
        const auto it = file.defined.find(name);
        ASSERT_NE(it, file.defined.end()) << name << " is not defined under its C name";
        EXPECT_EQ(it->second, STT_OBJECT) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Delivered, ObjectModule, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<Module>& info) { return std::string(info.param.name); });

} // namespace
