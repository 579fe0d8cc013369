#pragma once
// The platform as the program calls it: port I/O, the processor, and the DOS
// (INT 21h) and BIOS (INT 10h, 15h, 16h, 1Ah) services, each a small function
// named after what it does, acting on the bound machine.
//
// Only halt() and the polling services (DOS input status, BIOS key status,
// BIOS tick count, BIOS wait, and the waiting key read) deliver interrupts;
// everything else runs to its end undisturbed.
#include <cstdint>
#include <optional>

#include "platform/bios_keyboard.hpp"
#include "platform/cpu.hpp"
#include "platform/dos_files.hpp"
#include "platform/far_pointer.hpp"
#include "platform/machine.hpp"
#include "platform/time_units.hpp"

namespace kelvarin::platform {

// Processor
uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void disableInterrupts();
void enableInterrupts();
void halt();
uint32_t readFlagsRegister();
void writeFlagsRegister(uint32_t flags);
CpuidResult cpuid(uint32_t leaf);
// segment x 16 + offset of a byte of the emulated memory.
uint32_t physicalAddress(const void* p);
// Machine time (in 1/65,536 of a BIOS tick), monotonic from the machine's start.
MachineDuration fineTime();

// DOS console and keyboard
void dosCharacterOutput(uint8_t ch);          // 02h
void dosDirectConsoleOutput(uint8_t ch);      // 06h
void dosPrintString(const char* dollarText);  // 09h: up to the "$"
bool dosInputStatus();                        // 0Bh: AL = 0xFF
void dosFlushKeyboard();                      // 0Ch, AL = 0

// DOS interrupt vectors, date and time, termination
FarPointer dosGetVector(uint8_t number);                // 35h
void dosSetVector(uint8_t number, FarPointer handler);  // 25h
FarPointer handlerAddress(InterruptHandler handler);
struct DosDate {
  uint16_t year;
  uint8_t month, day, dayOfWeek;
};
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
DosDate dosGetDate();                                // 2Ah
DosTime dosGetTime();                                // 2Ch
[[noreturn]] void dosTerminate(uint8_t returnCode);  // 4Ch

// DOS files; names are zero-terminated, directories separated by "\".
DosResult dosMakeDirectory(const char* name);                                   // 39h
DosResult dosCreateFile(const char* name, uint8_t attribute);                   // 3Ch
DosResult dosOpenFile(const char* name, uint8_t accessMode);                    // 3Dh
DosResult dosCloseFile(uint16_t handle);                                        // 3Eh
DosResult dosReadFile(uint16_t handle, void* destination, uint16_t count);      // 3Fh
DosResult dosWriteFile(uint16_t handle, const void* source, uint16_t count);    // 40h
DosResult dosDeleteFile(const char* name);                                      // 41h
DosResult dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset);  // 42h
DosResult dosRenameFile(const char* from, const char* to);                      // 56h
inline DosResult dosOpenFile(const char* name, DosAccess access) {
  return dosOpenFile(name, static_cast<uint8_t>(access));
}
inline DosResult dosMoveFilePointer(uint16_t handle, DosSeekOrigin origin, int32_t offset) {
  return dosMoveFilePointer(handle, static_cast<uint8_t>(origin), offset);
}

// BIOS video (page 0)
void biosSetVideoMode(uint8_t mode);                                                 // 10h/00h
void biosSetCursor(uint8_t row, uint8_t column);                                     // 10h/02h
void biosWriteCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count);  // 10h/09h
void biosTeletype(uint8_t ch, uint8_t colour);                                       // 10h/0Eh
// Graphics mode 12h: the character cell is matched against the font.
CharacterAndAttribute biosReadCharacter();                    // 10h/08h
void biosWritePixel(uint8_t colour, uint16_t x, uint16_t y);  // 10h/0Ch, through the map mask
uint8_t biosReadPixel(uint16_t x, uint16_t y);                // 10h/0Dh, all four planes

// BIOS keyboard, clock, wait
BiosKey biosReadKey();                   // 16h/00h: waits
std::optional<BiosKey> biosKeyStatus();  // 16h/01h
uint32_t biosTickCount();                // 1Ah/00h
void biosWait(uint32_t microseconds);    // 15h/86h

}  // namespace kelvarin::platform
