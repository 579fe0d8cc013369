/*
 * Drives the interrupt controller pair through its ports and checks when, and in what order,
 * handlers run. A test installs a handler in a vector and raises a line; the handler runs only
 * once `halt()` or `poll()` lets it in. Handlers append their line number to one shared list,
 * whose order is the order of service. The port bus tests at the end need no machine and use a bus
 * of their own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

using testing::MachineFixture;

// Global because handlers are plain functions without arguments; `SetUp` empties it so that no
// test sees another's entries.
std::vector<int> servedLines;

void lineFiveHandler() {
  servedLines.push_back(5);
  // Writing 0x20 to port 0x20 is the end of interrupt for the master. Until it comes, the line
  // stays in service and is not delivered again.
  out8(0x20, 0x20);
}
void lineFiveWithoutEoi() {
  servedLines.push_back(5);
}
void lineThreeHandler() {
  servedLines.push_back(3);
  out8(0x20, 0x20);
}
void lineTenHandler() {
  servedLines.push_back(10);
  out8(0xA0, 0x20);
  out8(0x20, 0x20);
}
void leavingHandler() {
  servedLines.push_back(7);
  out8(0x20, 0x20);
  throw Reentry{ReentryPoint::RestartPoint};
}

class InterruptTest : public MachineFixture {
 protected:
  void SetUp() override {
    servedLines.clear();
    out8(0x21, 0x00);  // all master lines enabled
    out8(0xA1, 0x00);
  }
  // Lowers the line at once, so a later delivery depends on the controller having latched the
  // request.
  void raise(int line) {
    machine().pic().raise(line);
    machine().pic().lower(line);
  }
};

TEST_F(InterruptTest, HigherPriorityLineIsServedFirst) {
  dosSetVector(0x0D, handlerAddress(&lineFiveHandler));
  dosSetVector(0x0B, handlerAddress(&lineThreeHandler));
  raise(5);
  raise(3);
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{3, 5}));
}

TEST_F(InterruptTest, HandlerWithoutEndOfInterruptBlocksItsLine) {
  dosSetVector(0x0D, handlerAddress(&lineFiveWithoutEoi));
  dosSetVector(0x0B, handlerAddress(&lineThreeHandler));
  raise(5);
  halt();
  raise(5);
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{5})) << "line 5 is still in service";
  raise(3);  // a line of higher priority still gets through
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{5, 3}));
  out8(0x20, 0x20);  // the end of interrupt frees line 5: the waiting request comes
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{5, 3, 5}));
}

TEST_F(InterruptTest, MaskedLineWaitsUntilUnmasked) {
  dosSetVector(0x0D, handlerAddress(&lineFiveHandler));
  out8(0x21, 0x20);
  raise(5);
  halt();
  EXPECT_TRUE(servedLines.empty());
  out8(0x21, 0x00);
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{5}));
}

TEST_F(InterruptTest, SlaveLineArrivesThroughTheCascadeAtItsVector) {
  dosSetVector(0x72, handlerAddress(&lineTenHandler));
  raise(10);
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{10}));
  EXPECT_EQ(machine().pic().master().inService(), 0);
  EXPECT_EQ(machine().pic().slave().inService(), 0);
}

TEST_F(InterruptTest, NothingIsDeliveredWithInterruptsDisabledOrOutsideWaitingPoints) {
  dosSetVector(0x0D, handlerAddress(&lineFiveHandler));
  raise(5);
  out8(0x80, 0);  // port I/O lets time pass but never delivers
  EXPECT_TRUE(servedLines.empty());
  disableInterrupts();
  machine().poll();
  EXPECT_TRUE(servedLines.empty());
  enableInterrupts();
  machine().poll();
  EXPECT_EQ(servedLines, (std::vector<int>{5}));
}

TEST_F(InterruptTest, ReentryFromHandlerUnwindsAndRestoresTheDispatcher) {
  dosSetVector(0x0F, handlerAddress(&leavingHandler));
  raise(7);
  bool caught = false;
  try {
    halt();
  } catch (const Reentry& r) {
    caught = r.point == ReentryPoint::RestartPoint;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(machine().interruptDepth(), 0);
  EXPECT_TRUE(machine().cpu().interruptFlag()) << "the interrupted context's flag comes back";
  // The machine goes on delivering as before.
  dosSetVector(0x0D, handlerAddress(&lineFiveHandler));
  raise(5);
  halt();
  EXPECT_EQ(servedLines, (std::vector<int>{7, 5}));
}

TEST(PortBusTest, UnmappedPortsReadAllOnesAndMappingsRemoveThemselves) {
  PortBus bus;
  EXPECT_EQ(bus.in8(0x220), 0xFF);
  {
    // The mapping covers 0x220 to 0x22F and lasts as long as the returned object. The handler gets
    // the full port number, and the cast keeps its low byte: 0x22A gives 0x2A.
    auto mapping = bus.map(0x220, 16, [](uint16_t p) { return static_cast<uint8_t>(p); }, {});
    EXPECT_EQ(bus.in8(0x22A), 0x2A);
    bus.out8(0x22A, 1);  // a mapping without a write handler drops writes
  }
  EXPECT_EQ(bus.in8(0x22A), 0xFF);
}

TEST(PortBusTest, RecorderSeesEveryAccessInOrder) {
  PortBus bus;
  PortRecorder recorder;
  bus.attachRecorder(&recorder);
  bus.out8(0x21, 0x00);
  bus.in8(0x60);
  EXPECT_EQ(recorder.accesses(), (std::vector<PortAccess>{{PortAccess::Kind::Out, 0x21, 0x00},
                                                          {PortAccess::Kind::In, 0x60, 0xFF}}));
}

}  // namespace
}  // namespace kelvarin::platform
