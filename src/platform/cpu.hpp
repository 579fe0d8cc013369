#pragma once
// The parts of the processor the program sees beyond its instructions: the
// interrupt flag, the flags register's identification bit and CPUID.
#include <cstdint>

namespace kelvarin::platform {

struct CpuidResult {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

enum class ProcessorModel : uint8_t {
  Host,                   // the host's own flags register and CPUID (emulated off x86-64)
  WithoutIdentification,  // a processor whose flags bit 21 cannot be changed
};

inline constexpr uint32_t FLAGS_INTERRUPT = 1u << 9;
inline constexpr uint32_t FLAGS_IDENTIFICATION = 1u << 21;
inline constexpr uint32_t CPUID_EDX_MMX = 1u << 23;

class Cpu {
 public:
  Cpu(ProcessorModel model, bool hideMmx) : model_(model), hideMmx_(hideMmx) {}

  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on) { interruptFlag_ = on; }

  uint32_t readFlags() const;
  void writeFlags(uint32_t flags);
  CpuidResult cpuid(uint32_t leaf) const;

 private:
  ProcessorModel model_;
  bool hideMmx_;
  bool interruptFlag_ = true;
  uint32_t emulatedFlags_ = 0x00000002;
};

}  // namespace kelvarin::platform
