/*
 * The index goes out first because it selects the register the data port reaches.
 */
#include "core/pc_ports.hpp"

#include "platform/services.hpp"

namespace kelvarin::pc {

void writeIndexed(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t value) {
  platform::out8(indexPort, index);
  platform::out8(dataPort, value);
}

}  // namespace kelvarin::pc
