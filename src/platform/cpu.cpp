#include "platform/cpu.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kelvarin::platform {

namespace {
#if defined(__x86_64__)
uint64_t hostFlags() {
  uint64_t f;
  asm volatile("pushfq\n\tpopq %0" : "=r"(f));
  return f;
}
void setHostFlags(uint64_t f) {
  asm volatile("pushq %0\n\tpopfq" : : "r"(f) : "cc", "memory");
}
#endif
}  // namespace

uint32_t Cpu::readFlags() const {
  uint32_t flags = emulatedFlags_;
#if defined(__x86_64__)
  if (model_ == ProcessorModel::Host) flags = static_cast<uint32_t>(hostFlags());
#endif
  flags &= ~FLAGS_INTERRUPT;
  if (interruptFlag_) flags |= FLAGS_INTERRUPT;
  return flags;
}

void Cpu::writeFlags(uint32_t flags) {
  // Only the identification bit and the interrupt flag are taken: nothing the
  // program writes may change how the host process itself runs.
  interruptFlag_ = flags & FLAGS_INTERRUPT;
  switch (model_) {
    case ProcessorModel::WithoutIdentification:
      emulatedFlags_ &= ~FLAGS_IDENTIFICATION;
      return;
    case ProcessorModel::Host:
#if defined(__x86_64__)
      setHostFlags((hostFlags() & ~uint64_t{FLAGS_IDENTIFICATION}) |
                   (flags & FLAGS_IDENTIFICATION));
#else
      emulatedFlags_ = (emulatedFlags_ & ~FLAGS_IDENTIFICATION) | (flags & FLAGS_IDENTIFICATION);
#endif
      return;
  }
}

CpuidResult Cpu::cpuid(uint32_t leaf) const {
  CpuidResult r;
  if (model_ == ProcessorModel::WithoutIdentification) return r;
#if defined(__x86_64__)
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  if (leaf == 1) r.edx = CPUID_EDX_MMX;  // a Pentium MMX as far as the program can tell
#endif
  if (leaf == 1 && hideMmx_) r.edx &= ~CPUID_EDX_MMX;
  return r;
}

}  // namespace kelvarin::platform
